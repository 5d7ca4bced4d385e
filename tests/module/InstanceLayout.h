// The size and alignment of one tempo module instance, for the tests that
// check the pins' variables are the instance's own fields. Only
// InstanceLayout.cpp sees the module's class: the tests reach the module
// through the loaded library.
#pragma once

#include <cstddef>

namespace septest {

size_t tempoInstanceSize();
size_t tempoInstanceAlignment();

} // namespace septest
