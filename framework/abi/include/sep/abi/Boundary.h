// How every function crosses the boundary between a host and a module library,
// in both directions: main, the descriptor's two entries and the host's
// callback.
//
// The boundary is 32-bit little-endian: integers and addresses are 32 bits
// wide, a text is the address of a zero-terminated string of 8-bit characters.
#pragma once

static_assert(sizeof(void*) == 4, "the host's records are laid out for a 32-bit target");

// All boundary functions take their arguments on the stack and leave it to the
// caller to remove them, whatever the compiler's default.
#define SEP_CDECL __attribute__((cdecl))
