// Where a loaded library's image lies: its code, its constants and its
// static data, as the system's loader mapped them. Texts a module hands out
// belong there, not on the heap or the stack.
#pragma once

#include <cstddef>

namespace modhost {

// True when `address` lies in the image of the library that holds `inside`
// (its main, say): one of the ranges the loader mapped for that library.
bool inSameLibraryImage(const void* address, const void* inside);

// How many bytes from `address` on lie in that same image, mapped and
// readable without a gap: where a text handed out from there must end. 0
// when `address` lies outside the image.
size_t bytesLeftInImage(const void* address, const void* inside);

} // namespace modhost
