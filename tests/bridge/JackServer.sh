# Sourced by the jalv checks: a JACK server of the check's own, the dummy
# driver at 256 frames and 48 kHz, and the clean-up of every process the
# check starts.
#
#   jack_server NAME LOCK WORK
#
# A server name per check, taken in turn under a lock: JACK's registry has a
# few slots per user and frees a dead server's slot only when a server of the
# same name starts, so a name per run would fill it with the slots of runs
# that were killed. The lock stays with the check's shell (each process it
# starts gets 9>&-), never with a server or host that outlives it. The check
# adds the ids of what it starts to $pids; jackd's log is WORK/jackd.log.
jack_server() {
    exec 9>"${TMPDIR:-/tmp}/$2"
    flock 9
    export JACK_DEFAULT_SERVER="$1" JACK_NO_AUDIO_RESERVATION=1
    pids=
    # A host whose server is going away can hang in its own shutdown: what is
    # still there a second after the polite signal is killed. Under set -e a
    # kill of a process that has already gone would end the trap, and the
    # script, with a failure: the kills may find nothing.
    trap 'kill $pids 2>/dev/null || true; sleep 1; kill -KILL $pids 2>/dev/null || true; wait 2>/dev/null' EXIT
    jackd -n "$1" --no-realtime -d dummy -r 48000 -p 256 >"$3/jackd.log" 2>&1 9>&- &
    pids="$!"
    for _ in 1 2 3 4 5 6 7 8 9 10; do jack_lsp >/dev/null 2>&1 && break; sleep 1; done
}
