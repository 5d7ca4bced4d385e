#include "PinUpdates.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>

#include <cmath>

namespace sepbridge {

namespace {

// A MIDI message as a data event's two words: the 16-bit word names the
// message (its status byte, then its first data byte or 0), the 32-bit word
// is its value: the last data byte, or the 14 bits of a pitch bend or a song
// position (first data byte the low 7). False for what is no single
// message of at most three bytes: system exclusive, a running status, a
// data byte of 128 or more, a length that is not the status's.
bool midiDataEvent(const uint8_t* bytes, uint32_t size, int32_t& word, int32_t& shortWord)
{
    if (size == 0 || bytes[0] < 0x80 || bytes[0] == 0xF0 || bytes[0] == 0xF7)
        return false;
    const uint8_t status = bytes[0];
    const uint8_t kind = status & 0xF0;
    uint32_t length = 3;
    if (kind == 0xC0 || kind == 0xD0 || status == 0xF1 || status == 0xF3)
        length = 2;
    else if (status >= 0xF4)
        length = 1;
    if (size != length)
        return false;
    for (uint32_t i = 1; i < length; ++i) {
        if (bytes[i] >= 0x80)
            return false;
    }
    const int32_t first = length > 1 ? bytes[1] : 0;
    const int32_t last = length > 1 ? bytes[length - 1] : 0;
    shortWord = status << 8 | first;
    word = kind == 0xE0 || status == 0xF2 ? first | bytes[2] << 7 : last;
    return true;
}

} // namespace

PinUpdates::PinUpdates(const PortTable& table, const HostFeatures& features)
    : table(table)
    , vectorType(features.vectorType)
    , intType(features.intType)
    , midiEventType(features.midiEventType)
    , sentControl(table.controlPorts.size(), NAN)
    , pending(MaximumEvents)
{
}

void PinUpdates::collect(
    const std::vector<void*>& connections, uint32_t begin, uint32_t frames, uint32_t total)
{
    pendingCount = 0;
    for (size_t i = 0; i < table.controlPorts.size() && begin == 0; ++i) {
        const float* value = static_cast<const float*>(connections[table.controlPorts[i]]);
        if (value == nullptr || *value == sentControl[i] || pendingCount == MaximumEvents)
            continue;
        sentControl[i] = *value;
        pending[pendingCount++] = {0, table.ports[table.controlPorts[i]].pin, StatusSteady,
            static_cast<int32_t>(std::lrint(*value))};
    }
    collectMidi(connections, begin, frames, total);
    const LV2_Atom_Sequence* sequence = sequenceAt(connections, table.eventsPort);
    if (sequence == nullptr || vectorType == 0)
        return;
    LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
    {
        const uint32_t frame = frameInRun(event, total);
        if (frame < begin || frame >= begin + frames || event->body.type != vectorType)
            continue;
        const auto* vector = reinterpret_cast<const LV2_Atom_Vector*>(&event->body);
        if (vector->body.child_type != intType || vector->body.child_size != sizeof(int32_t))
            continue;
        const uint32_t count = (vector->atom.size - sizeof(LV2_Atom_Vector_Body)) / sizeof(int32_t);
        if (count < 2)
            continue;
        const auto* values = reinterpret_cast<const int32_t*>(vector + 1);
        if (values[0] < 0)
            continue; // no pin; the channel's data events are the MIDI port's
        insert({frame - begin, values[0], count > 2 ? values[2] : StatusOneShot, values[1]});
    }
}

// The MIDI port's messages come after the controls (at frame 0) in their
// own order, which is the frames'.
void PinUpdates::collectMidi(
    const std::vector<void*>& connections, uint32_t begin, uint32_t frames, uint32_t total)
{
    const LV2_Atom_Sequence* sequence = sequenceAt(connections, table.midiPort);
    if (sequence == nullptr || midiEventType == 0)
        return;
    LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
    {
        const uint32_t frame = frameInRun(event, total);
        int32_t word = 0, shortWord = 0;
        if (frame < begin || frame >= begin + frames || event->body.type != midiEventType ||
            pendingCount == MaximumEvents ||
            !midiDataEvent(reinterpret_cast<const uint8_t*>(&event->body + 1), event->body.size,
                word, shortWord))
            continue;
        pending[pendingCount++] = {frame - begin, DataEventPin, word, shortWord};
    }
}

// Keeps `pending` in frame order: an update goes after every event of its
// frame or an earlier one.
void PinUpdates::insert(const PinUpdateEvent& event)
{
    if (pendingCount == MaximumEvents)
        return;
    uint32_t at = pendingCount;
    while (at > 0 && pending[at - 1].frame > event.frame) {
        pending[at] = pending[at - 1];
        --at;
    }
    pending[at] = event;
    ++pendingCount;
}

} // namespace sepbridge
