#include "SessionModel.h"

namespace sepfuzz {

namespace {

// The "quantize" list: a whole note down to a 1/64 note, in quarter notes.
constexpr double NoteLengths[] = {4.0, 2.0, 1.0, 0.5, 0.25, 0.125, 0.0625};
constexpr uint16_t ListedNotes = sizeof NoteLengths / sizeof NoteLengths[0];

// The pins whose updates the conversion sees; the stream pins (and the copies
// of the last one that a larger host pin count adds) store nothing.
constexpr int32_t QuantizePin = 1;
constexpr int32_t DottedPin = 2;
constexpr int32_t PinUpdateKind = 0;
constexpr uint16_t Dotted = 1;
constexpr uint16_t HalfNote = 1;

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

void InstanceModel::open(uint32_t hostTime)
{
    isOpen = true;
    sampleClock = hostTime;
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
    sampleClock = hostTime;
    for (QueuedEvent& event : events) {
        if (distance(sampleClock, event.timeStamp) < 0)
            event.timeStamp = sampleClock;
    }
}

// Only an update of a list pin inside the table changes the conversion; an
// index outside it (negative ones included) is consumed with no effect, and
// every pin's value keeps its low 16 bits.
void InstanceModel::applyHead()
{
    const QueuedEvent event = events.front();
    events.pop_front();
    if (!isOpen || event.kind != PinUpdateKind)
        return;
    if (event.param3 == QuantizePin)
        quantize = static_cast<uint16_t>(event.param2);
    else if (event.param3 == DottedPin)
        dotted = static_cast<uint16_t>(event.param2);
}

} // namespace sepfuzz
