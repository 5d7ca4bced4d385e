// One module instance driven the way a host drives it, on ModuleCore (main,
// the two entries, the requests by name, the answers): every call the module
// makes back is recorded, every request may be watched and every call into
// the module may go through a gate.
#pragma once

#include "ModuleCore.h"
#include "ModuleLibrary.h"

#include <sep/abi/Descriptor.h>
#include <sep/abi/Events.h>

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

class HostInstance : public ModuleCore {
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
    // Closes the instance if it is still alive, as a request like the others.
    ~HostInstance() override;

    const std::vector<HostCall>& calls() const { return recorded; }
    void clearCalls() { recorded.clear(); }
    // Calls of one opcode, in order.
    std::vector<HostCall> callsOf(int32_t opcode) const;
    // Called for every host call as it happens, after it is recorded.
    std::function<void(const HostCall&)> observer;

    // Connecting is one request of its own to an observer: the description
    // it asks for is part of it.
    bool connectStream(int32_t pin, float* buffer) override;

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
    // Each call into the module: watched by the observer, through the gate.
    int32_t callDispatch(
        int32_t opcode, int32_t index, int32_t value, intptr_t pointer, float number) override;
    void callProcess(int32_t offset, int32_t frames) override;

    static intptr_t SEP_CDECL callback(sep::ModuleDescriptor* descriptor, int32_t opcode,
        int32_t index, int32_t value, intptr_t pointer, float number);

    class Inside; // marks this instance as the one the module may call back

    RequestObserver* requestObserver = nullptr;
    std::vector<HostCall> recorded;
    std::vector<HostCall> duringMain;
    std::vector<MisnamedCall> misnamed;
    uint32_t requests = 0;
};

} // namespace sephost
