#include <sep/abi/DispatchOpcodes.h>

#include <sep/ModuleBase.h>

namespace sep {

// Arguments that a row does not name are ignored. The opcode is compared as an
// unsigned number, so negative opcodes fall through to the default answer.
int32_t ModuleBase::dispatch(
    int32_t opcode, int32_t index, int32_t value, intptr_t pointer, float number)
{
    // First the request a host makes for every event it queues, far more
    // often than any other.
    if (opcode == DispatchQueueEvent) {
        queueEvent(reinterpret_cast<const EventRecord*>(pointer));
        return 0;
    }
    switch (static_cast<uint32_t>(opcode)) {
    case DispatchOpen:
        openInstance();
        return 0;
    case DispatchClose:
        close();
        return 0;
    case DispatchSetSampleRate:
        setSampleRate(number);
        return 0;
    case DispatchSetBlockSize:
        setBlockSize(value);
        return 0;
    case DispatchOpcode4:
        return answerOpcode4(pointer) ? 1 : 0;
    case DispatchOpcode5:
        return answerOpcode5(pointer) ? 1 : 0;
    case DispatchDescribePin:
        return describePin(index, reinterpret_cast<PinDescription*>(pointer)) ? 1 : 0;
    case DispatchResume:
        resume();
        return 0;
    case DispatchDescribeModule:
        return describeModule(reinterpret_cast<ModuleInfo*>(pointer)) ? 1 : 0;
    case DispatchIsIdle:
        return hasPendingEvents() ? 0 : 1;
    default:
        return 0;
    }
}

} // namespace sep
