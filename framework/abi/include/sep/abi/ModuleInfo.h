// What a module says of itself (dispatcher opcode 9).
#pragma once

#include <sep/abi/Boundary.h>

#include <cstddef>

namespace sep {

// The host owns the record, the library owns the texts, which live as long as
// the library. Only these three fields are written.
struct ModuleInfo {
    const char* name; // display name
    const char* identifier; // identifier text
    const char* aboutText; // several lines separated by a single line feed
};

static_assert(sizeof(ModuleInfo) == 12, "module info size");
static_assert(offsetof(ModuleInfo, name) == 0, "module info layout");
static_assert(offsetof(ModuleInfo, identifier) == 4, "module info layout");
static_assert(offsetof(ModuleInfo, aboutText) == 8, "module info layout");

} // namespace sep
