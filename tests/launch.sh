#!/usr/bin/env bash
# Runs one test command, under $SEP_TEST_WRAPPER when it is set: the memcheck
# test preset sets it to valgrind (whose options come from VALGRIND_OPTS), so
# that a plain `ctest --preset linux-i386-memcheck` checks every program.
#
# The command runs in a process group of its own, ended once the command has
# ended: whatever it left behind would hold the test's output open, and ctest
# would wait for that until the test's timeout. (Wine can leave one: a process
# being started as its parent is ended may block before it ever runs.)
set -m
${SEP_TEST_WRAPPER:-} "$@" &
command=$!
trap 'kill -TERM -- -$command 2>/dev/null' TERM INT
wait $command
status=$?
kill -KILL -- -$command 2>/dev/null
exit $status
