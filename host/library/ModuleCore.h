// The lean core of a host: one module instance created through the
// library's main with this host's callback and reached only through the two
// entries of its descriptor, with nothing recorded and nothing observed. It
// answers the module's calls as a plain host does (the sample time it is
// given, 0 for the rest) and notes a request to sleep. For a host whose
// every block counts, the bridge's helper; HostInstance is the host that
// records and checks.
#pragma once

#include "ModuleLibrary.h"

#include <sep/abi/Descriptor.h>
#include <sep/abi/Pins.h>

#include <cstdint>

namespace sephost {

class ModuleCore {
public:
    // Calls main; created() tells whether it gave a descriptor.
    explicit ModuleCore(MainFunction main);
    // Closes the instance if it is still alive.
    ~ModuleCore();
    ModuleCore(const ModuleCore&) = delete;
    ModuleCore& operator=(const ModuleCore&) = delete;

    bool created() const { return descriptorAddress != nullptr; }

    // Answered to the module's HostSampleTime.
    uint32_t sampleTime = 0;
    // Set when the module asks to sleep; the host clears it.
    bool sleepRequested = false;

    void open();
    void setSampleRate(float rate);
    void setBlockSize(int32_t frames);
    bool describePin(int32_t index, sep::PinDescription& description);
    void queuePinUpdate(uint32_t timeStamp, int32_t pin, int32_t status, int32_t value);
    // A data event: the 32-bit `word` and the 16-bit word in the low bits
    // of `shortWord`.
    void queueDataEvent(uint32_t timeStamp, int32_t word, int32_t shortWord);
    void resume();
    void process(int32_t offset, int32_t frames);
    // Writes `buffer` through the variable address the stream pin's
    // description gives. False when the module does not describe the pin.
    bool connectStream(int32_t pin, float* buffer);

private:
    static intptr_t SEP_CDECL callback(sep::ModuleDescriptor* descriptor, int32_t opcode,
        int32_t index, int32_t value, intptr_t pointer, float number);
    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, intptr_t pointer = 0,
        float number = 0.0f);

    sep::ModuleDescriptor* descriptorAddress = nullptr;
};

} // namespace sephost
