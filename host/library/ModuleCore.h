// The core of a host: one module instance created through the library's
// main with this host's callback and reached only through the two entries of
// its descriptor, with the requests a host makes by name. It answers the
// module's calls from its HostAnswers (the sample time it is given, 0 for
// the rest) and notes a request to sleep; it records and observes nothing.
// For a host whose every block counts, the bridge's helper, it is the whole
// host. HostInstance, the host that records and checks, is built on it: it
// makes the instance its own way and takes over the two entries' calls.
#pragma once

#include "HostAnswers.h"
#include "ModuleLibrary.h"

#include <sep/abi/Descriptor.h>
#include <sep/abi/ModuleInfo.h>
#include <sep/abi/Pins.h>

#include <cstdint>

namespace sephost {

class ModuleCore {
public:
    // Calls main; created() tells whether it gave a descriptor.
    explicit ModuleCore(MainFunction main);
    // Closes the instance if it is still alive.
    virtual ~ModuleCore();
    ModuleCore(const ModuleCore&) = delete;
    ModuleCore& operator=(const ModuleCore&) = delete;

    bool created() const { return descriptorAddress != nullptr; }
    sep::ModuleDescriptor* descriptor() const { return descriptorAddress; }

    HostAnswers& answers() { return hostAnswers; }
    const HostAnswers& answers() const { return hostAnswers; }
    // Set when the module asks to sleep; the host clears it.
    bool sleepRequested = false;

    // The two entries, unchanged.
    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, intptr_t pointer = 0,
        float number = 0.0f)
    {
        return callDispatch(opcode, index, value, pointer, number);
    }
    void process(int32_t offset, int32_t frames) { callProcess(offset, frames); }

    // Dispatcher requests by name.
    void open();
    int32_t close(); // the entry's answer; the descriptor is gone afterwards
    void setSampleRate(float rate);
    void setBlockSize(int32_t frames);
    bool describePin(int32_t index, sep::PinDescription& description);
    bool describeModule(sep::ModuleInfo& info);
    // Only the five fields the module reads; the record dies with the call.
    void queueEvent(uint32_t timeStamp, int32_t kind, int32_t param1 = 0, int32_t param2 = 0,
        intptr_t param3 = 0);
    void queuePinUpdate(uint32_t timeStamp, int32_t pin, int32_t status, int32_t value);
    // A data event: the 32-bit `word` and the 16-bit word in the low bits
    // of `shortWord`.
    void queueDataEvent(uint32_t timeStamp, int32_t word, int32_t shortWord);
    void resume();
    bool idle();

    // Writes `buffer` through the variable address that describePin gives
    // for a stream pin, as a host connects its buffers. False when the
    // module does not describe the pin.
    virtual bool connectStream(int32_t pin, float* buffer);

protected:
    // For a host that calls main its own way and keeps what it gave in
    // descriptorAddress.
    ModuleCore() = default;

    // The calls into the two entries; a host that watches them takes them
    // over. Closing forgets the descriptor before the call.
    virtual int32_t callDispatch(
        int32_t opcode, int32_t index, int32_t value, intptr_t pointer, float number);
    virtual void callProcess(int32_t offset, int32_t frames);

    // The answer to a call of the module's: from answers(), and a request to
    // sleep noted.
    intptr_t answerCall(int32_t opcode);

    sep::ModuleDescriptor* descriptorAddress = nullptr;

private:
    static intptr_t SEP_CDECL callback(sep::ModuleDescriptor* descriptor, int32_t opcode,
        int32_t index, int32_t value, intptr_t pointer, float number);

    HostAnswers hostAnswers;
};

} // namespace sephost
