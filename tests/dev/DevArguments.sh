#!/bin/sh
# ./dev refuses every bad argument with exit code 64 and a message that says
# what is wrong, before it builds anything: one case a line, the arguments,
# then what the message must hold.
#
#   DevArguments.sh DEV SCRATCH
set -u
dev=$1 scratch=$2
mkdir -p "$scratch"
file=$scratch/a-file
: >"$file"
failures=0
check() {
    expected=$1
    shift
    output=$("$dev" "$@" 2>&1)
    status=$?
    if [ "$status" -ne 64 ] || ! printf '%s\n' "$output" | grep -q -- "$expected"; then
        echo "./dev $*: exit $status, expected 64 and '$expected':"
        printf '%s\n' "$output" | head -n 5
        failures=$((failures + 1))
    fi
}
check "no build preset 'no-such-preset' (one of: linux-i386 windows-i686" build no-such-preset
check "no test preset 'no-such-preset' (one of: linux-i386" test no-such-preset
check "release: $file is not a folder" release "$file"
check "release takes one folder, not 'one' and 'two'" release one two
check "release takes \[--allow-dirty\] \[DIR\], not '--bogus'" release --bogus
check "sdk takes one argument" sdk
check "sdk: $file is not a folder" sdk "$file"
check "demo takes no arguments, not 'extra'" demo extra
check "fuzz takes a number of seconds" fuzz soon
check "format takes only --check" format --bogus
check "unknown command 'no-such-command'" no-such-command
[ "$failures" -eq 0 ] || exit 1
echo "./dev refused 11 bad calls, each with exit 64 and its reason"
