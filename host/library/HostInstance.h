// One module instance driven the way a host drives it: created through the
// library's main with this host's callback, reached only through the two
// entries of its descriptor. The host side of every call is recorded, and the
// answers the module may ask for are settable.
#pragma once

#include "ModuleLibrary.h"

#include <sep/abi/Descriptor.h>
#include <sep/abi/Events.h>
#include <sep/abi/ModuleInfo.h>
#include <sep/abi/Pins.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace sephost {

// One call the module made to the host.
struct HostCall {
    int32_t opcode;
    int32_t index;
    int32_t value;
    intptr_t pointer;
    float number;
    uint32_t request; // how many requests (dispatch or process) this host had made before
};

// What the host answers. Opcodes without an entry here answer 0.
struct HostAnswers {
    uint32_t sampleTime = 0; // opcode 3
    int32_t pinCount = 0; // opcode 14
    intptr_t queryPin = 0; // opcode 1
    intptr_t pinOperation = 0; // opcode 4
    intptr_t bufferStart = 0; // opcode 8
};

// What a host with these answers gives the module that calls it with
// `opcode`.
intptr_t answerFor(const HostAnswers& answers, int32_t opcode);

// How the host calls into a module: main and the two entries. By default the
// calls are made directly; a host that checks what a call leaves behind (the
// caller's registers, the floating-point control state) installs its own gate
// and every HostInstance goes through it.
struct EntryGate {
    sep::ModuleDescriptor* (*callMain)(MainFunction main, sep::HostCallback callback);
    int32_t (*callDispatch)(sep::DispatchEntry entry, sep::ModuleDescriptor* descriptor,
        int32_t opcode, int32_t index, int32_t value, intptr_t pointer, float number);
    void (*callProcess)(
        sep::ProcessEntry entry, sep::ModuleDescriptor* descriptor, int32_t offset, int32_t frames);
};

// One request of the host to a module, as a RequestObserver sees it.
struct HostRequest {
    enum Kind { Create, Dispatch, Process, Connect };
    Kind kind = Dispatch;
    // Dispatch: the five arguments of the dispatch entry.
    int32_t opcode = 0;
    int32_t index = 0;
    int32_t value = 0;
    intptr_t pointer = 0;
    float number = 0.0f;
    // Process: the two arguments of the process entry.
    int32_t offset = 0;
    int32_t frames = 0;
    // Connect: the stream pin and the buffer whose address the host wrote.
    int32_t pin = 0;
    float* buffer = nullptr;
};

class HostInstance;

// Sees every request a host makes of its instances and every call the
// modules make back, with the host's answer: what a recording of a session
// needs. Create comes after main has returned (the descriptor is known);
// the others come before and after the request.
class RequestObserver {
public:
    virtual ~RequestObserver() = default;
    virtual void before(const HostInstance& instance, const HostRequest& request) = 0;
    // `result`: the dispatch entry's answer; 0 for the other kinds.
    virtual void after(
        const HostInstance& instance, const HostRequest& request, int32_t result) = 0;
    virtual void hostCall(const HostInstance& instance, const HostCall& call, intptr_t answer) = 0;
};

class HostInstance {
public:
    // Every instance created while `observer` is set reports to it; null
    // stops that for instances created afterwards. It must outlive them.
    static void observeInstances(RequestObserver* observer);

    // Routes every later call into a module through `gate`; null restores the
    // direct calls. The gate must outlive its use.
    static void setEntryGate(const EntryGate* gate);

    // Calls main; created() tells whether it gave a descriptor. Without a
    // callback the module gets a null HostCallback.
    explicit HostInstance(MainFunction main, bool withCallback = true);
    // Closes the instance if it is still alive.
    ~HostInstance();
    HostInstance(const HostInstance&) = delete;
    HostInstance& operator=(const HostInstance&) = delete;

    bool created() const { return descriptorAddress != nullptr; }
    sep::ModuleDescriptor* descriptor() const { return descriptorAddress; }

    HostAnswers& answers() { return hostAnswers; }
    const HostAnswers& answers() const { return hostAnswers; }
    const std::vector<HostCall>& calls() const { return recorded; }
    void clearCalls() { recorded.clear(); }
    // Calls of one opcode, in order.
    std::vector<HostCall> callsOf(int32_t opcode) const;
    // Called for every host call as it happens, after it is recorded.
    std::function<void(const HostCall&)> observer;

    // The two entries, unchanged.
    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, intptr_t pointer = 0,
        float number = 0.0f);
    void process(int32_t offset, int32_t frames);

    // Dispatcher requests by name.
    void open();
    int32_t close(); // the entry's answer; the descriptor is gone afterwards
    void setSampleRate(float rate);
    void setBlockSize(int32_t frames);
    bool describePin(int32_t index, sep::PinDescription& description);
    bool describeModule(sep::ModuleInfo& info);
    void queueEvent(uint32_t timeStamp, int32_t kind, int32_t param1 = 0, int32_t param2 = 0,
        intptr_t param3 = 0);
    void queuePinUpdate(uint32_t timeStamp, int32_t pin, int32_t status, int32_t value);
    void resume();
    bool idle();

    // Writes a buffer address through the variable address that describePin
    // gives for a stream pin, as a host connects its buffers. False when the
    // module does not describe the pin.
    bool connectStream(int32_t pin, float* buffer);

    // How many host calls named a descriptor other than this instance's, or
    // came while main was creating an instance.
    static uint32_t strayCalls();

    // Calls the module made while main was creating this instance, answered
    // 0: a module calls the host only from inside the host's requests.
    const std::vector<HostCall>& callsDuringMain() const { return duringMain; }
    // Calls inside this instance's requests whose first argument was not its
    // descriptor's address, answered 0 and kept out of calls().
    struct MisnamedCall {
        HostCall call;
        const void* named; // the first argument the module passed
    };
    const std::vector<MisnamedCall>& misnamedCalls() const { return misnamed; }

private:
    static intptr_t SEP_CDECL callback(sep::ModuleDescriptor* descriptor, int32_t opcode,
        int32_t index, int32_t value, intptr_t pointer, float number);
    intptr_t answer(const HostCall& call);

    class Inside; // marks this instance as the one the module may call back

    sep::ModuleDescriptor* descriptorAddress = nullptr;
    HostAnswers hostAnswers;
    RequestObserver* requestObserver = nullptr;
    std::vector<HostCall> recorded;
    std::vector<HostCall> duringMain;
    std::vector<MisnamedCall> misnamed;
    uint32_t requests = 0;
};

} // namespace sephost
