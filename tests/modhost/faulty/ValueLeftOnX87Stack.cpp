// Fault for the abi check, and for every command that calls the module:
// both entries return with a value pushed on the x87 register stack, which
// the convention has empty at the return of a function that returns no
// floating-point value. Eight such returns fill the stack, and the host's own
// x87 arithmetic then gives not-a-number.
#include "FaultyEntries.h"

#include <sep/Entry.h>

namespace {

void pushOne() { asm volatile("fld1"); }

using ValueLeftOnX87StackModule = faulty::LeavingEntriesModule<pushOne>;

} // namespace

SEP_MODULE_ENTRY(ValueLeftOnX87StackModule)
