#!/bin/sh
# Runs one test command, under $SEP_TEST_WRAPPER when it is set: the memcheck
# test preset sets it to valgrind (whose options come from VALGRIND_OPTS), so
# that a plain `ctest --preset linux-i386-memcheck` checks every program.
exec ${SEP_TEST_WRAPPER:-} "$@"
