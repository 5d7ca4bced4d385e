// What a host answers the module's calls with: the values it may ask for.
// Opcodes without an entry here answer 0.
#pragma once

#include <cstdint>

namespace sephost {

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

} // namespace sephost
