// modhost's version: "1.2.0", as --version prints it after "modhost " and the
// JSON and JUnit reports carry it. Its one source is the project version in
// host/modhost/CMakeLists.txt.
#pragma once

namespace modhost {

extern const char ModhostVersion[];

} // namespace modhost
