# Compiles SOURCE twice with the module author's compiler and flags: as it is,
# which must build (so that a failure below is the misuse's and nothing
# else's), then with -D<MACRO>, which must fail with a message matching
# EXPECT.
#
#   cmake -DCOMPILER=<c++> "-DFLAGS=<flags;...>" "-DINCLUDES=<dir;...>"
#         -DSOURCE=<file> -DMACRO=<MISUSE_...> "-DEXPECT=<regex>" -P CompileMustFail.cmake
cmake_minimum_required(VERSION 3.20)

set(command ${COMPILER} ${FLAGS} -std=c++17 -fsyntax-only)
foreach(dir IN LISTS INCLUDES)
    list(APPEND command -I${dir})
endforeach()

execute_process(COMMAND ${command} ${SOURCE} RESULT_VARIABLE status OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${SOURCE} does not build without a misuse:\n${out}")
endif()

execute_process(COMMAND ${command} -D${MACRO} ${SOURCE} RESULT_VARIABLE status
    OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0)
    message(FATAL_ERROR "${MACRO}: ${SOURCE} built, but the misuse must not")
endif()
# The compiler wraps and quotes as it likes: compare with its text on one line.
string(REGEX REPLACE "[ \t\r\n]+" " " flat "${out}")
if(NOT flat MATCHES "${EXPECT}")
    message(FATAL_ERROR "${MACRO}: the build failed without the message \"${EXPECT}\":\n${out}")
endif()
message(STATUS "${MACRO}: refused with \"${EXPECT}\"")
