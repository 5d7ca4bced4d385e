// The stack below a check's frame, filled with a pattern before it calls the
// module from that frame: the call's frames lie in the filled bytes, so what
// it overwrote tells how deep it reached, and what it read there without
// writing it first is the pattern.
#pragma once

#include <cstddef>
#include <cstdint>

namespace modhost {

// Fills `reach` bytes just below the caller's frame with `pattern`, all of
// them committed (Windows probes each page); returns the lowest of them.
uintptr_t fillStackBelow(size_t reach, unsigned char pattern);

// Bytes from the top of an area that fillStackBelow filled down to the
// deepest one that no longer holds `pattern`: as far as the calls since
// reached.
size_t stackUsedSince(uintptr_t bottom, size_t reach, unsigned char pattern);

} // namespace modhost
