#!/bin/sh
# jalv, a JACK host, feeds the bridge's data ports on a JACK server of this
# test's own (the dummy driver, 256 frames at 48 kHz):
#
# - the tempo module bundled with --tempo BPM follows the JACK transport's
#   tempo, set by jack_transport as timebase master: its delay time (a
#   half note, the default) is recorded with jack_rec at 90 and at 150 BPM;
# - the burst example bundled with --midi plays from jack_midiseq's MIDI
#   sequence (a note on and its note off twice a second, velocity 64): bursts
#   of 441 frames (its default length) at 64 / 1000.
#
# jack_rec writes 16-bit samples, so a level is checked to one step.
#
#   JalvDataPorts.sh WORK TEMPO_LIB BURST_LIB MODHOST...
set -eu
work=$1 tempo=$2 burst=$3
shift 3
rm -rf "$work"
mkdir -p "$work/lv2"
"$@" lv2 --tempo BPM "$tempo" "$work/lv2/velmor.lv2"
"$@" lv2 --midi "$burst" "$work/lv2/burst.lv2"
velmor=$(sed -n 's/^uri //p' "$work/lv2/velmor.lv2/bridge.ports")
burster=$(sed -n 's/^uri //p' "$work/lv2/burst.lv2/bridge.ports")

. "$(dirname "$0")/JackServer.sh"
jack_server sep-bridge-data sep-bridge-jack-data.lock "$work"
export LV2_PATH="$work/lv2"
fail() {
    echo "$*" >&2
    for log in "$work"/*.log; do echo "--- $log:" >&2; cat "$log" >&2; done
    exit 1
}
# Hosts that read commands from standard input get a pipe this shell holds.
mkfifo "$work/velmor.commands" "$work/burst.commands" "$work/transport.commands"
exec 3<>"$work/velmor.commands" 4<>"$work/burst.commands" 5<>"$work/transport.commands"
jalv -n velmor "$velmor" <"$work/velmor.commands" >"$work/velmor.log" 2>&1 9>&- &
pids="$pids $!"
jalv -n burst "$burster" <"$work/burst.commands" >"$work/burst.log" 2>&1 9>&- &
pids="$pids $!"
jack_transport <"$work/transport.commands" >"$work/transport.log" 2>&1 9>&- &
pids="$pids $!"
jack_midiseq seq 24000 0 60 1000 >"$work/seq.log" 2>&1 9>&- &
pids="$pids $!"
for _ in 1 2 3 4 5 6 7 8 9 10; do
    jack_connect seq:out burst:midi_in 2>/dev/null && jack_lsp velmor:delay_time >/dev/null 2>&1 &&
        break
    sleep 1
done
jack_lsp -c burst:midi_in | grep -q seq || fail "the sequencer is not connected to jalv"

# The samples of a 16-bit WAV file that jack_rec wrote, one per line.
samples() {
    od -An -v -t d2 -j 44 "$1" | tr -s ' ' '\n' | sed '/^$/d'
}
# The level 32767 * VALUE, rounded, as jack_rec's 16-bit samples hold it.
level() { awk -v v="$1" 'BEGIN { printf "%d\n", v * 32767 + 0.5 }'; }
near() { [ "$1" -ge $(($2 - 1)) ] && [ "$1" -le $(($2 + 1)) ]; }

# Each recording is a second long; on a loaded machine JACK may be late
# with a change, so a few seconds are given for it to show.
echo master >&5
for bpm in 90 150; do
    printf 'tempo %s\nplay\n' "$bpm" >&5
    # A half note of BPM beats per minute, in the module's hundreds of seconds.
    want=$(level "$(awk -v b="$bpm" 'BEGIN { print 60 / b * 2 / 100 }')")
    for attempt in 1 2 3 4 5; do
        jack_rec -f "$work/delay-$bpm.wav" -d 1 velmor:delay_time >"$work/rec-$bpm.log" 2>&1 9>&-
        got=$(samples "$work/delay-$bpm.wav" | sort -n | uniq -c | sort -rn | awk 'NR == 1 { print $2 }')
        near "$got" "$want" && break
    done
    near "$got" "$want" || fail "at $bpm BPM the delay time was $got, not $want (of 32767)"
    echo "at $bpm BPM from the JACK transport, the delay time follows: $got of 32767"
done

want=$(level 0.064)
bursts() {
    jack_rec -f "$work/burst.wav" -d 1 burst:out >"$work/rec-burst.log" 2>&1 9>&-
    samples "$work/burst.wav" | awk -v want="$want" '
    $1 == 0 { if (run) runs[++count] = run; run = 0; next }
    $1 < want - 1 || $1 > want + 1 { print "a sample of " $1 ", not 0 or " want; bad = 1; exit }
    { ++run }
    END {
        if (bad) exit 1
        whole = 0
        for (i = 1; i <= count; ++i) if (runs[i] == 441) ++whole
        if (whole < 2) { print whole " whole bursts of 441 frames"; exit 1 }
        print whole " bursts of 441 frames at " want " of 32767"
    }'
}
bursts || bursts || bursts || fail "the burst example did not play from the MIDI sequence"
if grep -q "sep bridge" "$work/velmor.log" "$work/burst.log"; then fail "the bridge logged a fault"; fi
