#include "SessionModel.h"

#include "module/TempoDelayPins.h"
#include <sep/abi/HostCallback.h>
#include <sep/abi/Pins.h>

#include <cstdint>

namespace sepfuzz {

namespace {

// The "quantize" list: a whole note down to a 1/64 note, in quarter notes.
constexpr double NoteLengths[] = {4.0, 2.0, 1.0, 0.5, 0.25, 0.125, 0.0625};
constexpr uint16_t ListedNotes = sizeof NoteLengths / sizeof NoteLengths[0];

using Tempo = sep::TempoDelayPins;

// The largest host pin count the fuzzer asks for that the module can make a
// table of; its other counts are beyond any 32-bit allocation.
constexpr int32_t LargestTableAsked = 1000;

} // namespace

float expectedDelay(float tempo, uint16_t quantize, uint16_t dotted)
{
    if (!(tempo > 0.0f))
        return 0.0f;
    const double length = quantize < ListedNotes ? NoteLengths[quantize] : 1.0;
    const double seconds = 60.0 / static_cast<double>(tempo);
    const float plain = static_cast<float>(seconds * length / 100.0);
    if (dotted != Tempo::DottedNote)
        return plain;
    return static_cast<float>(static_cast<double>(plain) + static_cast<double>(plain) / 2.0);
}

void InstanceModel::open(uint32_t hostTime, int32_t hostPinCount)
{
    hostCall({sep::HostSampleTime, 0, 0, 0});
    hostCall({sep::HostPinCount, 0, 0, 0});
    if (!hasHost) {
        hostTime = 0;
        hostPinCount = 0;
    }
    isOpen = true;
    sampleClock = hostTime;
    pinTable = hostPinCount > Tempo::DescribedPins && hostPinCount <= LargestTableAsked
        ? hostPinCount
        : Tempo::DescribedPins;
    for (int32_t& status : inputStatus)
        status = 0;
    quantize = Tempo::HalfNote;
    dotted = Tempo::NotDotted;
}

void InstanceModel::queue(const sep::EventRecord& event)
{
    if (events.empty() || distance(events.back().timeStamp, event.timeStamp) >= 0) {
        events.push_back(event);
        return;
    }
    auto place = events.begin();
    while (distance(place->timeStamp, event.timeStamp) >= 0)
        ++place;
    events.insert(place, event);
}

void InstanceModel::resume(uint32_t hostTime)
{
    hostCall({sep::HostSampleTime, 0, 0, 0});
    sampleClock = hasHost ? hostTime : 0;
    for (sep::EventRecord& event : events) {
        if (distance(sampleClock, event.timeStamp) < 0)
            event.timeStamp = sampleClock;
    }
}

// Only an update of a pin inside the table has an effect (an index outside
// it, negative ones included, is consumed with none): a list pin keeps the
// value's low 16 bits, and every update reports the inputs' highest status as
// the output's, at the clock, and picks the routine.
void InstanceModel::applyHead()
{
    const sep::EventRecord event = events.front();
    events.pop_front();
    if (!isOpen || event.kind != sep::PinUpdate)
        return;
    const uint32_t pin = static_cast<uint32_t>(event.param3);
    if (pin >= static_cast<uint32_t>(pinTable))
        return;
    if (pin < Tempo::DelayTimePin)
        inputStatus[pin] = event.param1;
    if (pin == Tempo::QuantizePin)
        quantize = static_cast<uint16_t>(event.param2);
    else if (pin == Tempo::DottedPin)
        dotted = static_cast<uint16_t>(event.param2);

    int32_t highest = inputStatus[0];
    for (int32_t status : inputStatus)
        highest = status > highest ? status : highest;
    hostCall(
        {sep::HostReportStatus, Tempo::DelayTimePin, highest, static_cast<int32_t>(sampleClock)});
    countingDown = highest < sep::Streaming;
    if (countingDown)
        countdown = blockSize;
    if (pin < Tempo::DelayTimePin && event.param1 == sep::OneShot)
        inputStatus[pin] = 0;
}

// The count falls by every run's frames (and stops at the smallest count);
// at or below 0 each run that leaves the queue empty ends with the request.
void InstanceModel::endRun(int32_t frames)
{
    if (!countingDown)
        return;
    const int64_t left = static_cast<int64_t>(countdown) - frames;
    countdown = left < INT32_MIN ? INT32_MIN : static_cast<int32_t>(left);
    if (countdown <= 0 && events.empty())
        hostCall({sep::HostSleepRequest, 0, 0, 0});
}

void InstanceModel::hostCall(const ExpectedCall& call)
{
    if (hasHost)
        expectedCalls.push_back(call);
}

} // namespace sepfuzz
