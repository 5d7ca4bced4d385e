#include "SessionModel.h"

#include <cstdint>

namespace sepfuzz {

namespace {

// The "quantize" list: a whole note down to a 1/64 note, in quarter notes.
constexpr double NoteLengths[] = {4.0, 2.0, 1.0, 0.5, 0.25, 0.125, 0.0625};
constexpr uint16_t ListedNotes = sizeof NoteLengths / sizeof NoteLengths[0];

// The pins whose updates the conversion sees; the stream pins (and the copies
// of the last one that a larger host pin count adds) store nothing.
constexpr int32_t QuantizePin = 1;
constexpr int32_t DottedPin = 2;
constexpr int32_t DelayTimePin = 3;
constexpr int32_t DescribedPins = 4;
constexpr int32_t LargestTableAsked = 1000;
constexpr int32_t PinUpdateKind = 0;
constexpr uint16_t Dotted = 1;
constexpr uint16_t HalfNote = 1;
constexpr int32_t OneShot = 1;
constexpr int32_t Streaming = 2;

// Host opcodes: the output's status, the sample time, the sleep request, the
// pin count.
constexpr int32_t ReportStatus = 0;
constexpr int32_t SampleTime = 3;
constexpr int32_t SleepRequest = 10;
constexpr int32_t PinCount = 14;

} // namespace

float expectedDelay(float tempo, uint16_t quantize, uint16_t dotted)
{
    if (!(tempo > 0.0f))
        return 0.0f;
    const double length = quantize < ListedNotes ? NoteLengths[quantize] : 1.0;
    const double seconds = 60.0 / static_cast<double>(tempo);
    const float plain = static_cast<float>(seconds * length / 100.0);
    if (dotted != Dotted)
        return plain;
    return static_cast<float>(static_cast<double>(plain) + static_cast<double>(plain) / 2.0);
}

void InstanceModel::open(uint32_t hostTime, int32_t hostPinCount)
{
    hostCall({SampleTime, 0, 0, 0});
    hostCall({PinCount, 0, 0, 0});
    if (!hasHost) {
        hostTime = 0;
        hostPinCount = 0;
    }
    isOpen = true;
    sampleClock = hostTime;
    pinTable = hostPinCount > DescribedPins && hostPinCount <= LargestTableAsked ? hostPinCount
                                                                                 : DescribedPins;
    for (int32_t& status : inputStatus)
        status = 0;
    quantize = HalfNote;
    dotted = 0;
}

void InstanceModel::queue(const QueuedEvent& event)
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
    hostCall({SampleTime, 0, 0, 0});
    sampleClock = hasHost ? hostTime : 0;
    for (QueuedEvent& event : events) {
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
    const QueuedEvent event = events.front();
    events.pop_front();
    if (!isOpen || event.kind != PinUpdateKind)
        return;
    const uint32_t pin = static_cast<uint32_t>(event.param3);
    if (pin >= static_cast<uint32_t>(pinTable))
        return;
    if (pin < DelayTimePin)
        inputStatus[pin] = event.param1;
    if (pin == QuantizePin)
        quantize = static_cast<uint16_t>(event.param2);
    else if (pin == DottedPin)
        dotted = static_cast<uint16_t>(event.param2);

    int32_t highest = inputStatus[0];
    for (int32_t status : inputStatus)
        highest = status > highest ? status : highest;
    hostCall({ReportStatus, DelayTimePin, highest, static_cast<int32_t>(sampleClock)});
    countingDown = highest < Streaming;
    if (countingDown)
        countdown = blockSize;
    if (pin < DelayTimePin && event.param1 == OneShot)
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
        hostCall({SleepRequest, 0, 0, 0});
}

void InstanceModel::hostCall(const ExpectedCall& call)
{
    if (hasHost)
        expectedCalls.push_back(call);
}

} // namespace sepfuzz
