#!/bin/sh
# jalv, a JACK host, runs the bridged tempo module on a JACK server of this
# test's own (the dummy driver, 256 frames at 48 kHz) for SECONDS seconds,
# its tempo input fed by a metronome so that every block is a round trip:
# no fault may be logged, and the helper must have been woken for most of
# the blocks. Then the helper is killed under jalv, which must run on and
# log the fault once.
#
#   JalvRun.sh WORK SECONDS LIB MODHOST...
set -eu
work=$1 seconds=$2 lib=$3
shift 3
rm -rf "$work"
mkdir -p "$work/lv2"
"$@" lv2 "$lib" "$work/lv2/velmor.lv2"
uri=$(sed -n 's/^uri //p' "$work/lv2/velmor.lv2/bridge.ports")

. "$(dirname "$0")/JackServer.sh"
jack_server sep-bridge-test sep-bridge-jack.lock "$work"
export LV2_PATH="$work/lv2"
fail() {
    echo "$*" >&2
    echo "--- jalv:" >&2; cat "$work/jalv.log" >&2
    echo "--- jackd:" >&2; cat "$work/jackd.log" >&2
    exit 1
}
# A click of 90 ms ten times a second: the input is still for 10 ms of
# every 100, when the module may sleep.
jack_metro -n metro -b 600 -D 90 >"$work/metro.log" 2>&1 9>&- &
pids="$pids $!"
# jalv reads commands from its standard input; a pipe this shell holds
# open keeps it from reading an end.
mkfifo "$work/commands"
exec 3<>"$work/commands"
jalv -n velmor "$uri" <"$work/commands" >"$work/jalv.log" 2>&1 9>&- &
host=$!
pids="$pids $host"
for _ in 1 2 3 4 5 6 7 8 9 10; do
    jack_connect metro:600_bpm velmor:BPM 2>/dev/null && break
    sleep 1
done
jack_lsp -c velmor:BPM | grep -q metro || fail "the metronome is not connected to jalv"
helper=$(pgrep -P "$host" | head -n 1)
[ -n "$helper" ] || fail "jalv has no helper process"
# The helper's threads' waits that ended in a wake-up (Wine's helper has
# threads of its own besides the one that answers).
woken() {
    cat /proc/"$helper"/task/*/status | sed -n 's/^voluntary_ctxt_switches:[[:space:]]*//p' |
        awk '{ sum += $1 } END { print sum }'
}
before=$(woken)
sleep "$seconds"
after=$(woken)
kill -0 "$host" 2>/dev/null || fail "jalv ended during the run"
if grep -q "sep bridge" "$work/jalv.log"; then fail "the bridge logged a fault during the run"; fi
blocks=$((seconds * 48000 / 256))
[ $((after - before)) -gt $((blocks / 2)) ] ||
    fail "the helper was woken $((after - before)) times in $blocks blocks"
echo "the helper answered $((after - before)) wake-ups in $seconds s ($blocks blocks)"

kill -KILL "$helper"
sleep 3
kill -0 "$host" 2>/dev/null || fail "jalv ended when its helper was killed"
count=$(grep -c "sep bridge: .*: the helper of .* crashed with signal 9 (SIGKILL)" "$work/jalv.log" || true)
[ "$count" -eq 1 ] || fail "the fault was logged $count times, not once"
echo "jalv ran on after its helper was killed and logged it once"
