#include "HostInstance.h"

#include <sep/abi/DispatchOpcodes.h>
#include <sep/abi/HostCallback.h>

#include <atomic>

namespace sephost {
namespace {

// A module calls the host only from inside the host's own calls into it, so
// the instance being called is the one the callback answers for. Kept per
// thread: separate instances may run on separate threads.
thread_local HostInstance* currentInstance = nullptr;
thread_local sep::ModuleDescriptor* currentDescriptor = nullptr;
// The instance whose main is running: its descriptor is not known yet.
thread_local HostInstance* creatingInstance = nullptr;
// A module that calls the host from a thread of its own, while one request
// runs in the whole process, is answered for that request's instance: a
// host sees the call and can judge the thread it came on.
std::atomic<int> requestsRunning{0};
std::atomic<HostInstance*> soleInstance{nullptr};
std::atomic<sep::ModuleDescriptor*> soleDescriptor{nullptr};
std::atomic<uint32_t> strayCount{0};
const EntryGate* entryGate = nullptr;
RequestObserver* instanceObserver = nullptr;

} // namespace

class HostInstance::Inside {
public:
    explicit Inside(HostInstance* instance)
        : previousInstance(currentInstance)
        , previousDescriptor(currentDescriptor)
    {
        currentInstance = instance;
        currentDescriptor = instance->descriptorAddress;
        ++instance->requests;
        if (++requestsRunning == 1) {
            soleInstance = instance;
            soleDescriptor = instance->descriptorAddress;
        } else {
            soleInstance = nullptr;
        }
    }
    ~Inside()
    {
        currentInstance = previousInstance;
        currentDescriptor = previousDescriptor;
        soleInstance = nullptr;
        --requestsRunning;
    }

private:
    HostInstance* previousInstance;
    sep::ModuleDescriptor* previousDescriptor;
};

void HostInstance::setEntryGate(const EntryGate* gate) { entryGate = gate; }

void HostInstance::observeInstances(RequestObserver* observer) { instanceObserver = observer; }

HostInstance::HostInstance(MainFunction main, bool withCallback)
{
    if (main == nullptr)
        return;
    const sep::HostCallback callback = withCallback ? &HostInstance::callback : nullptr;
    HostInstance* const outerInstance = currentInstance;
    sep::ModuleDescriptor* const outerDescriptor = currentDescriptor;
    HostInstance* const outerCreating = creatingInstance;
    currentInstance = nullptr;
    currentDescriptor = nullptr;
    creatingInstance = this;
    descriptorAddress = entryGate != nullptr ? entryGate->callMain(main, callback) : main(callback);
    currentInstance = outerInstance;
    currentDescriptor = outerDescriptor;
    creatingInstance = outerCreating;
    requestObserver = instanceObserver;
    if (requestObserver != nullptr) {
        HostRequest request;
        request.kind = HostRequest::Create;
        requestObserver->after(*this, request, 0);
    }
}

HostInstance::~HostInstance()
{
    if (created())
        close();
}

intptr_t SEP_CDECL HostInstance::callback(sep::ModuleDescriptor* descriptor, int32_t opcode,
    int32_t index, int32_t value, intptr_t pointer, float number)
{
    HostInstance* instance = currentInstance;
    sep::ModuleDescriptor* expected = currentDescriptor;
    if (instance == nullptr && creatingInstance == nullptr) {
        instance = soleInstance.load();
        expected = soleDescriptor.load();
    }
    if (instance == nullptr) {
        ++strayCount;
        if (creatingInstance != nullptr)
            creatingInstance->duringMain.push_back({opcode, index, value, pointer, number, 0});
        return 0;
    }
    const HostCall call{opcode, index, value, pointer, number, instance->requests - 1};
    if (descriptor != expected) {
        ++strayCount;
        instance->misnamed.push_back({call, descriptor});
        return 0;
    }
    // The kept record is written from the arguments, field by field: a copy
    // of `call` would read it back in wider pieces than it was just written
    // in, and wait for those stores to drain. `call` itself stays apart from
    // the list, which an observer may clear.
    HostCall& kept = instance->recorded.emplace_back();
    kept.opcode = opcode;
    kept.index = index;
    kept.value = value;
    kept.pointer = pointer;
    kept.number = number;
    kept.request = call.request;
    if (instance->observer)
        instance->observer(call);
    const intptr_t answer = instance->answerCall(opcode);
    if (instance->requestObserver != nullptr)
        instance->requestObserver->hostCall(*instance, call, answer);
    return answer;
}

uint32_t HostInstance::strayCalls() { return strayCount.load(); }

std::vector<HostCall> HostInstance::callsOf(int32_t opcode) const
{
    std::vector<HostCall> matching;
    for (const HostCall& call : recorded) {
        if (call.opcode == opcode)
            matching.push_back(call);
    }
    return matching;
}

int32_t HostInstance::callDispatch(
    int32_t opcode, int32_t index, int32_t value, intptr_t pointer, float number)
{
    HostRequest request;
    request.kind = HostRequest::Dispatch;
    request.opcode = opcode;
    request.index = index;
    request.value = value;
    request.pointer = pointer;
    request.number = number;
    if (requestObserver != nullptr)
        requestObserver->before(*this, request);
    int32_t result = 0;
    {
        Inside inside(this);
        sep::ModuleDescriptor* descriptor = descriptorAddress;
        if (opcode == sep::DispatchClose)
            descriptorAddress = nullptr;
        if (entryGate != nullptr)
            result = entryGate->callDispatch(
                descriptor->dispatchEntry, descriptor, opcode, index, value, pointer, number);
        else
            result = descriptor->dispatchEntry(descriptor, opcode, index, value, pointer, number);
    }
    if (requestObserver != nullptr)
        requestObserver->after(*this, request, result);
    return result;
}

void HostInstance::callProcess(int32_t offset, int32_t frames)
{
    HostRequest request;
    request.kind = HostRequest::Process;
    request.offset = offset;
    request.frames = frames;
    if (requestObserver != nullptr)
        requestObserver->before(*this, request);
    {
        Inside inside(this);
        if (entryGate != nullptr)
            entryGate->callProcess(
                descriptorAddress->processEntry, descriptorAddress, offset, frames);
        else
            descriptorAddress->processEntry(descriptorAddress, offset, frames);
    }
    if (requestObserver != nullptr)
        requestObserver->after(*this, request, 0);
}

bool HostInstance::connectStream(int32_t pin, float* buffer)
{
    HostRequest request;
    request.kind = HostRequest::Connect;
    request.pin = pin;
    request.buffer = buffer;
    // The description asked for here is part of connecting, not a request
    // of its own.
    RequestObserver* const observer = requestObserver;
    if (observer != nullptr)
        observer->before(*this, request);
    requestObserver = nullptr;
    const bool connected = ModuleCore::connectStream(pin, buffer);
    requestObserver = observer;
    if (observer != nullptr)
        observer->after(*this, request, connected ? 1 : 0);
    return connected;
}

} // namespace sephost
