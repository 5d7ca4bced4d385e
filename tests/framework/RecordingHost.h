// A host for test programs that link the framework directly: one static
// callback that records every call into the RecordingHost most recently
// created, and answers from a per-opcode table. No library is loaded.
#pragma once

#include <sep/abi/HostCallback.h>

#include <cstdint>
#include <map>
#include <vector>

namespace septest {

struct RecordedCall {
    sep::ModuleDescriptor* descriptor;
    int32_t opcode;
    int32_t index;
    int32_t value;
    intptr_t pointer;
    float number;
};

class RecordingHost {
public:
    // Becomes the host the callback reports to, until it is destroyed.
    RecordingHost();
    ~RecordingHost();
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    // The callback a module is built with. Answers answers[opcode], 0 for
    // opcodes without an entry.
    static intptr_t SEP_CDECL callback(sep::ModuleDescriptor* descriptor, int32_t opcode,
        int32_t index, int32_t value, intptr_t pointer, float number);

    std::vector<RecordedCall> calls;
    std::map<int32_t, intptr_t> answers;

    std::vector<RecordedCall> callsOf(int32_t opcode) const;

private:
    RecordingHost* previous;
};

} // namespace septest
