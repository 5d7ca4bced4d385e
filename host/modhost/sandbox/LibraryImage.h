// Where a loaded library's image lies: its code, its constants and its
// static data, as the system's loader mapped them. Texts a module hands out
// belong there, not on the heap or the stack.
#pragma once

namespace modhost {

// True when `address` lies in the image of the library that holds `inside`
// (its main, say): one of the ranges the loader mapped for that library.
bool inSameLibraryImage(const void* address, const void* inside);

} // namespace modhost
