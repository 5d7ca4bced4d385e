// Shared by the test programs: the module library beside the program, loaded
// once per program, and small helpers for driving an instance.
#pragma once

#include "host/HostInstance.h"
#include "host/ModuleLibrary.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace septest {

// The library built beside the test program (build/<target>/Module.sep),
// loaded on first use and kept for the program's life. Fails the calling
// test when it cannot be loaded.
sephost::ModuleLibrary& moduleLibrary();

// The bits of a float, for comparisons that must be exact.
inline uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float floatOf(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace septest
