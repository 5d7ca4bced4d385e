#include "ModuleCore.h"

#include <sep/abi/DispatchOpcodes.h>
#include <sep/abi/Events.h>
#include <sep/abi/HostCallback.h>

namespace sephost {
namespace {

// A module calls the host only from inside the host's own calls into it, so
// the core being called is the one the callback answers for. Kept per
// thread: separate instances may run on separate threads.
thread_local ModuleCore* currentCore = nullptr;

class Inside {
public:
    explicit Inside(ModuleCore* core)
        : previous(currentCore)
    {
        currentCore = core;
    }
    ~Inside() { currentCore = previous; }

private:
    ModuleCore* previous;
};

} // namespace

ModuleCore::ModuleCore(MainFunction main)
{
    if (main != nullptr)
        descriptorAddress = main(&ModuleCore::callback);
}

ModuleCore::~ModuleCore()
{
    if (created())
        dispatch(sep::DispatchClose);
}

intptr_t SEP_CDECL ModuleCore::callback(
    sep::ModuleDescriptor*, int32_t opcode, int32_t, int32_t, intptr_t, float)
{
    ModuleCore* core = currentCore;
    if (core == nullptr)
        return 0;
    switch (opcode) {
    case sep::HostSampleTime:
        return static_cast<intptr_t>(core->sampleTime);
    case sep::HostSleepRequest:
        core->sleepRequested = true;
        return 0;
    default:
        return 0;
    }
}

int32_t ModuleCore::dispatch(
    int32_t opcode, int32_t index, int32_t value, intptr_t pointer, float number)
{
    Inside inside(this);
    sep::ModuleDescriptor* descriptor = descriptorAddress;
    if (opcode == sep::DispatchClose)
        descriptorAddress = nullptr;
    return descriptor->dispatchEntry(descriptor, opcode, index, value, pointer, number);
}

void ModuleCore::process(int32_t offset, int32_t frames)
{
    Inside inside(this);
    descriptorAddress->processEntry(descriptorAddress, offset, frames);
}

void ModuleCore::open() { dispatch(sep::DispatchOpen); }

void ModuleCore::setSampleRate(float rate) { dispatch(sep::DispatchSetSampleRate, 0, 0, 0, rate); }

void ModuleCore::setBlockSize(int32_t frames) { dispatch(sep::DispatchSetBlockSize, 0, frames); }

bool ModuleCore::describePin(int32_t index, sep::PinDescription& description)
{
    return dispatch(sep::DispatchDescribePin, index, 0, reinterpret_cast<intptr_t>(&description)) !=
        0;
}

void ModuleCore::queuePinUpdate(uint32_t timeStamp, int32_t pin, int32_t status, int32_t value)
{
    // Only the five fields the module reads; the record dies with this call.
    const sep::EventRecord record{timeStamp, sep::PinUpdate, status, value, pin};
    dispatch(sep::DispatchQueueEvent, 0, 0, reinterpret_cast<intptr_t>(&record));
}

void ModuleCore::queueDataEvent(uint32_t timeStamp, int32_t word, int32_t shortWord)
{
    const sep::EventRecord record{timeStamp, sep::DataEvent, word, shortWord, 0};
    dispatch(sep::DispatchQueueEvent, 0, 0, reinterpret_cast<intptr_t>(&record));
}

void ModuleCore::resume() { dispatch(sep::DispatchResume); }

bool ModuleCore::connectStream(int32_t pin, float* buffer)
{
    sep::PinDescription description{};
    const bool connected = describePin(pin, description) && description.variableAddress != nullptr;
    if (connected)
        *static_cast<float**>(description.variableAddress) = buffer;
    return connected;
}

} // namespace sephost
