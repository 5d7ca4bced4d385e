// The text every module library built with the framework's
// sep_add_module_library carries in its read-only data. A host's tools look
// for it to tell a library built on the framework from any other, and so give
// better advice when such a library is not a module as hosts expect.
#pragma once

namespace sep {

constexpr char LibraryMark[] = "Module.sep library built on the sep framework";

} // namespace sep
