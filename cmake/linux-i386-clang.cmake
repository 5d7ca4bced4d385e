# 32-bit x86 Linux built by clang, for the tools only clang has (libFuzzer):
# the same target, flags and libraries as linux-i386.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/linux-i386.cmake)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
