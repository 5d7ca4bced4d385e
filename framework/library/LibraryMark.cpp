// Built into every module library (never into programs that link the
// framework): the mark of a library built on the framework. Nothing reads it
// at run time; it is kept in the file for the tools that look for it.
#include <sep/abi/LibraryMark.h>

namespace {

__attribute__((used)) const char* const mark = sep::LibraryMark;

} // namespace
