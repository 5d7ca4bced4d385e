#include <sep/ModuleBase.h>

#include "DescriptorEntries.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace sep {

ModuleBase::ModuleBase(HostCallback callback)
    : hostCallback(callback)
    , currentSampleRate(44100.0f)
    , currentBlockSize(1024)
    , pins(nullptr)
    , pinTableSize(0)
    , pinRows(nullptr)
    , pinRowCount(0)
    , moduleTexts(nullptr)
    , baseOpenRan(false)
    , clock(0)
    , currentRoutine(&ModuleBase::noOpRoutine)
{
    fillDescriptor(descriptor, this);
}

// The queue, a field, releases its events after this.
ModuleBase::~ModuleBase() { releasePinTable(); }

void ModuleBase::onPinChange(Pin&) { }

void ModuleBase::close() { }

void ModuleBase::spareHook(int32_t, int32_t) { }

void ModuleBase::setSampleRate(float rate) { currentSampleRate = rate; }

void ModuleBase::setBlockSize(int32_t frames) { currentBlockSize = frames; }

float ModuleBase::sampleRate() const { return currentSampleRate; }

int32_t ModuleBase::blockSize() const { return currentBlockSize; }

// The three texts only: the host's record has no other field to write.
bool ModuleBase::describeModule(ModuleInfo* info)
{
    if (moduleTexts == nullptr)
        return false;
    info->name = moduleTexts->name;
    info->identifier = moduleTexts->identifier;
    info->aboutText = moduleTexts->aboutText;
    return true;
}

// Every rule of the answer lives here: the index is compared unsigned, so no
// negative one reaches the table; a row's null texts are not written, while
// the four leading fields always are (a pin with no variable gets null); and
// a row is constant, so every call gives the same description.
bool ModuleBase::describePin(int32_t index, PinDescription* description)
{
    if (static_cast<uint32_t>(index) >= pinRowCount)
        return false;
    const PinRow& row = pinRows[index];
    description->variableAddress = row.variable != nullptr ? row.variable(*this) : nullptr;
    description->direction = row.direction;
    description->dataType = static_cast<int32_t>(row.dataType);
    description->name = row.name;
    if (row.defaultText != nullptr)
        description->defaultText = row.defaultText;
    if (row.listText != nullptr)
        description->listText = row.listText;
    return true;
}

bool ModuleBase::answerOpcode5(intptr_t) { return false; }

bool ModuleBase::answerOpcode4(intptr_t) { return false; }

void ModuleBase::resume()
{
    clock = static_cast<uint32_t>(hostCall(HostSampleTime));
    eventQueue.raiseStale(clock);
}

void ModuleBase::onDataEvent(uint32_t, int32_t, uint16_t) { }

void ModuleBase::noOpRoutine(int32_t, int32_t) { }

namespace {

// A table of `count` pins, or null when it cannot be had: a count whose size
// in bytes does not fit the address space is refused before asking.
Pin* allocatePins(int32_t count)
{
    if (count < 0 || static_cast<size_t>(count) > PTRDIFF_MAX / sizeof(Pin))
        return nullptr;
    return new (std::nothrow) Pin[static_cast<size_t>(count)];
}

// A pin's default text as the value an update would bring: a decimal integer
// with an optional sign, the whole text, within 32 bits. Anything else names
// no value.
bool defaultValue(const char* text, int32_t& value)
{
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    if (*text == '\0')
        return false;
    int64_t magnitude = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9')
            return false;
        magnitude = magnitude * 10 + (*text - '0');
        if (magnitude > int64_t{INT32_MAX} + 1)
            return false;
    }
    if (!negative && magnitude > INT32_MAX)
        return false;
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

} // namespace

// An open that forgets the base's would leave the module without a pin
// table, every update vanishing with no sign. The dispatcher's opcode 0 opens
// through this, which completes the base's work after such an override: the
// clock from the host and the table, and with the table every declared pin's
// variable back at its default text, over whatever starting value the
// module's own open gave it.
void ModuleBase::openInstance()
{
    baseOpenRan = false;
    open();
    if (!baseOpenRan)
        ModuleBase::open();
}

void ModuleBase::open()
{
    baseOpenRan = true;
    clock = static_cast<uint32_t>(hostCall(HostSampleTime));

    // One scratch record serves every describePin call; it is not cleared
    // between them, so pins beyond the described ones copy the last one.
    PinDescription record{};
    int32_t described = 0;
    while (describePin(described, &record))
        ++described;

    const int32_t hostCount = static_cast<int32_t>(hostCall(HostPinCount));
    int32_t size = described <= hostCount ? hostCount : described;
    // With nothing described there is no description to copy: extra pins
    // would be bound from a record nobody filled, so none are made.
    if (described == 0)
        size = 0;

    releasePinTable();
    pins = allocatePins(size);
    if (pins == nullptr && size > described) {
        // The host's count cannot be had; the described pins still can.
        size = described;
        pins = allocatePins(size);
    }
    if (pins == nullptr)
        return;
    pinTableSize = size;

    // A module whose answers grew since the count above binds no pin past
    // the table's end.
    int32_t j = 0;
    while (describePin(j, &record) && j < size) {
        pins[j].init(this, j, static_cast<uint32_t>(record.dataType), record.variableAddress);
        ++j;
    }
    describePin(j - 1, &record); // the record holds the last described pin again
    for (int32_t k = j; k < size; ++k)
        pins[k].init(this, k, static_cast<uint32_t>(record.dataType), record.variableAddress);

    // Each declared pin's variable starts at the value its default text
    // names, stored as an update would store it, so that a starting value is
    // written once, in the row. No status changes and no one is notified.
    const int32_t declared =
        static_cast<int32_t>(pinRowCount) < size ? static_cast<int32_t>(pinRowCount) : size;
    for (int32_t i = 0; i < declared; ++i) {
        int32_t value = 0;
        if (pinRows[i].defaultText != nullptr && defaultValue(pinRows[i].defaultText, value))
            pins[i].store(value);
    }
}

void ModuleBase::releasePinTable()
{
    delete[] pins;
    pins = nullptr;
    pinTableSize = 0;
}

} // namespace sep
