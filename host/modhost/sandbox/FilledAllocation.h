// Fills every block a loaded library allocates with one byte, so that runs
// with different bytes show what the module reads of memory it never wrote:
// a host's allocator hands out recycled memory holding anything. The
// library's own allocation imports (malloc and its aligned forms, realloc's
// new tail, the C++ runtime's operator new when it is imported, HeapAlloc
// and _aligned_malloc on Windows) are pointed at functions that call what
// the import held and fill the new block. calloc and the requests for zeroed
// memory keep their zeros, which the module may rely on; so do static
// variables, which the language starts at zero.
#pragma once

#include "sandbox/ImportRedirection.h"

#include <cstdint>
#include <string>

namespace modhost {

class FilledAllocation {
public:
    // Every block from now on holds `byte` in each of its bytes.
    static void setByte(unsigned char byte);
    // Blocks filled so far, by every FilledAllocation.
    static uint32_t filledBlocks();

    // Points the allocation imports of the library holding `address` at the
    // filling functions. False, with `why` set, when its import entries
    // cannot be found or changed. Made while no call into the library runs. A library that imports
    // none of them allocates nothing through the C runtime: true, with nothing to do.
    bool install(const void* address, std::string& why);

private:
    ImportRedirection imports; // put back when this ends
};

} // namespace modhost
