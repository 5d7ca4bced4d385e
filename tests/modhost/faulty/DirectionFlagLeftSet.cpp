// Fault for the abi check, and for every command that calls the module:
// both entries return with the direction flag set, which the convention has
// clear at every call and return. The C library's string routines then run
// backwards in the host's own code.
#include "FaultyEntries.h"

#include <sep/Entry.h>

namespace {

void setDirectionFlag() { asm volatile("std"); }

using DirectionFlagLeftSetModule = faulty::LeavingEntriesModule<setDirectionFlag>;

} // namespace

SEP_MODULE_ENTRY(DirectionFlagLeftSetModule)
