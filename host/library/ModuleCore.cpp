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

intptr_t answerFor(const HostAnswers& answers, int32_t opcode)
{
    switch (opcode) {
    case sep::HostQueryPin:
        return answers.queryPin;
    case sep::HostSampleTime:
        return static_cast<intptr_t>(answers.sampleTime);
    case sep::HostPinOperation:
        return answers.pinOperation;
    case sep::HostBufferStart:
        return answers.bufferStart;
    case sep::HostPinCount:
        return answers.pinCount;
    default:
        return 0;
    }
}

ModuleCore::ModuleCore(MainFunction main)
{
    if (main != nullptr)
        descriptorAddress = main(&ModuleCore::callback);
}

ModuleCore::~ModuleCore()
{
    // A host built on the core has closed it in its own destructor: what is
    // closed here goes through the core's own call.
    if (created())
        ModuleCore::callDispatch(sep::DispatchClose, 0, 0, 0, 0.0f);
}

intptr_t SEP_CDECL ModuleCore::callback(
    sep::ModuleDescriptor*, int32_t opcode, int32_t, int32_t, intptr_t, float)
{
    ModuleCore* core = currentCore;
    return core != nullptr ? core->answerCall(opcode) : 0;
}

intptr_t ModuleCore::answerCall(int32_t opcode)
{
    if (opcode == sep::HostSleepRequest)
        sleepRequested = true;
    return answerFor(hostAnswers, opcode);
}

int32_t ModuleCore::callDispatch(
    int32_t opcode, int32_t index, int32_t value, intptr_t pointer, float number)
{
    Inside inside(this);
    sep::ModuleDescriptor* descriptor = descriptorAddress;
    if (opcode == sep::DispatchClose)
        descriptorAddress = nullptr;
    return descriptor->dispatchEntry(descriptor, opcode, index, value, pointer, number);
}

void ModuleCore::callProcess(int32_t offset, int32_t frames)
{
    Inside inside(this);
    descriptorAddress->processEntry(descriptorAddress, offset, frames);
}

void ModuleCore::open() { dispatch(sep::DispatchOpen); }

int32_t ModuleCore::close() { return dispatch(sep::DispatchClose); }

void ModuleCore::setSampleRate(float rate) { dispatch(sep::DispatchSetSampleRate, 0, 0, 0, rate); }

void ModuleCore::setBlockSize(int32_t frames) { dispatch(sep::DispatchSetBlockSize, 0, frames); }

bool ModuleCore::describePin(int32_t index, sep::PinDescription& description)
{
    return dispatch(sep::DispatchDescribePin, index, 0, reinterpret_cast<intptr_t>(&description)) !=
        0;
}

bool ModuleCore::describeModule(sep::ModuleInfo& info)
{
    return dispatch(sep::DispatchDescribeModule, 0, 0, reinterpret_cast<intptr_t>(&info)) != 0;
}

void ModuleCore::queueEvent(
    uint32_t timeStamp, int32_t kind, int32_t param1, int32_t param2, intptr_t param3)
{
    const sep::EventRecord record{timeStamp, kind, param1, param2, param3};
    dispatch(sep::DispatchQueueEvent, 0, 0, reinterpret_cast<intptr_t>(&record));
}

void ModuleCore::queuePinUpdate(uint32_t timeStamp, int32_t pin, int32_t status, int32_t value)
{
    queueEvent(timeStamp, sep::PinUpdate, status, value, pin);
}

void ModuleCore::queueDataEvent(uint32_t timeStamp, int32_t word, int32_t shortWord)
{
    queueEvent(timeStamp, sep::DataEvent, word, shortWord);
}

void ModuleCore::resume() { dispatch(sep::DispatchResume); }

bool ModuleCore::idle() { return dispatch(sep::DispatchIsIdle) != 0; }

bool ModuleCore::connectStream(int32_t pin, float* buffer)
{
    sep::PinDescription description{};
    const bool connected = describePin(pin, description) && description.variableAddress != nullptr;
    if (connected)
        *static_cast<float**>(description.variableAddress) = buffer;
    return connected;
}

} // namespace sephost
