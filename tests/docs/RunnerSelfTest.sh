#!/usr/bin/env bash
# The runner of the documented commands on documents of its own: a marked
# document runs (its file= blocks written, its skip blocks not run, its
# fresh= folders removed first), and each fault of marking or of a command
# fails the run and names the line.
#
#   RunnerSelfTest.sh SOURCE_DIR
set -uo pipefail
source_dir=$(cd "$1" && pwd)
runner=$source_dir/tests/docs/RunDocumentedCommands.sh
base=build/linux-i386/documented-commands-selftest
cd "$source_dir"
rm -rf "$base"
mkdir -p "$base/docs" "$base/stale"
touch "$base/stale/left-over"
export SEP_DOCUMENTED_WORK=$base/work

fence='```'
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# A document whose every block is marked: it must pass, in order.
cat >"$base/docs/good.md" <<DOC
Text, and a block in no shell language:

${fence}text
not run
${fence}

${fence}cpp file=$base/out/written.cpp
int main() { return 0; }
${fence}

${fence}sh run fresh=$base/stale
test -f $base/out/written.cpp
test ! -e $base/stale/left-over
mkdir -p $base/stale && echo first > $base/stale/order
STEP=two
${fence}

${fence}sh skip it would fail
false
${fence}

${fence}sh run
test "\$STEP" = two && echo second >> $base/stale/order
${fence}
DOC
if ! output=$(bash "$runner" . "$base/docs/good.md" 2>&1); then
    fail "a marked document did not pass: $output"
fi
[ "$(cat "$base/stale/order" 2>/dev/null)" = "$(printf 'first\nsecond')" ] \
    || fail "the run blocks did not run in order in one shell: $output"
grep -q "good.md:.*skipped: it would fail" <<<"$output" || fail "the skip was not named: $output"

# Each fault, and the words that name it.
check_fault() {
    local name=$1 expected=$2 body=$3
    printf '%s\n' "$body" >"$base/docs/$name.md"
    local output status=0
    output=$(bash "$runner" . "$base/docs/$name.md" 2>&1) || status=$?
    if [ "$status" -eq 0 ]; then
        fail "$name: the run passed: $output"
    elif ! grep -q -- "$expected" <<<"$output"; then
        fail "$name: no '$expected' in: $output"
    fi
}
check_fault unmarked "unmarked.md:1: a shell block is marked" "$(printf '%ssh\ntrue\n%s' "$fence" "$fence")"
check_fault skip-without-reason "a skipped block says why" "$(printf '%ssh skip\ntrue\n%s' "$fence" "$fence")"
check_fault unknown-mark "unknown mark quickly" "$(printf '%ssh run quickly\ntrue\n%s' "$fence" "$fence")"
check_fault outside-build "fresh=docs is not a path under build/" "$(printf '%ssh run fresh=docs\ntrue\n%s' "$fence" "$fence")"
check_fault file-outside "file=../x.cpp is not a path under build/" "$(printf '%scpp file=../x.cpp\n%s' "$fence" "$fence")"
check_fault failing-command "failing-command.md:5" \
    "$(printf '%ssh run\ntrue\n%s\n\n%ssh run\nfalse\n%s' "$fence" "$fence" "$fence" "$fence")"
check_fault unclosed "a block is not closed" "$(printf '%ssh run\ntrue' "$fence")"

# An excerpt holds to its file: lines of it in order, the file's others left
# out, blanks and indentation aside; a line changed or out of order fails.
printf 'first line\n    second line\nleft out\nthird line\n' >"$base/excerpted.txt"
printf '%stext excerpt=%s\n  first line\n\nsecond line\nthird line\n%s\n' \
    "$fence" "$base/excerpted.txt" "$fence" >"$base/docs/excerpt.md"
output=$(bash "$runner" . "$base/docs/excerpt.md" 2>&1) || fail "a true excerpt failed: $output"
check_fault changed-excerpt "the excerpt of $base/excerpted.txt differs from it here" \
    "$(printf '%stext excerpt=%s\nfirst line\nsecond line, changed\n%s' "$fence" "$base/excerpted.txt" "$fence")"
check_fault reordered-excerpt "differs from it here (or its lines come in another order): first line" \
    "$(printf '%stext excerpt=%s\nsecond line\nfirst line\n%s' "$fence" "$base/excerpted.txt" "$fence")"

rm -rf "$base"
[ "$failures" -eq 0 ] && echo "the runner runs marked blocks and names every fault"
exit $((failures > 0))
