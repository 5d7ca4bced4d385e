#!/usr/bin/env bash
# Runs the commands the documents give, as a reader would: every fenced block
# of shell commands in the tree's Markdown files says whether it runs, in its
# info string, and those that run are run from the top of the tree, in the
# order they stand, one shell per document (a variable or a `cd` of one block
# holds for the blocks after it).
#
#   ```sh run                     run it
#   ```sh run needs=windows-i686  run it when build/windows-i686 is built, else
#                                 skip it (a block that needs what it does is
#                                 marked so too)
#   ```sh run fresh=build/DIR     remove build/DIR before the document runs
#                                 (what the block creates anew, so that a second
#                                 run starts as the first did)
#   ```sh skip REASON             never run it; REASON says why (a long run, a
#                                 command that runs this test too)
#   ```cpp file=build/PATH        (any language) write the block to build/PATH
#                                 before the blocks after it run
#   ```cpp excerpt=PATH           (any language) the block is an excerpt of the
#                                 tree's file PATH: its lines are lines of PATH,
#                                 in order (CheckExcerpt.sh)
#
# A shell block (sh, bash, shell, console) without run or skip fails the test,
# so that no command is added to a document untried by accident. The commands
# write only under build/, as the documents say; fresh= and file= paths must
# lie there too.
#
#   RunDocumentedCommands.sh SOURCE_DIR [DOCUMENT...]   (default: every tracked *.md)
#
# SEP_DOCUMENTED_WORK names the folder, relative to SOURCE_DIR, for the
# scripts and logs (build/linux-i386/documented-commands by default).
set -uo pipefail

source_dir=$(cd "$1" && pwd)
shift
export SEP_DOCUMENTED_HELPERS
SEP_DOCUMENTED_HELPERS=$(cd "$(dirname "$0")" && pwd)
cd "$source_dir"
if [ $# -gt 0 ]; then
    documents=("$@")
else
    mapfile -t documents < <(git ls-files '*.md' 2>/dev/null \
        || find . -name '*.md' -not -path './build/*' -not -path './.git/*' | sed 's|^\./||' | sort)
fi

windows_built=0
[ -x build/windows-i686/modhost.exe ] || [ -f build/windows-i686/modhost.exe ] && windows_built=1

# What the run writes of its own: each document's script and log.
work=${SEP_DOCUMENTED_WORK:-build/linux-i386/documented-commands}
mkdir -p "$work"
rm -f "$work"/*.sh "$work"/*.log
# Wine's own prefix for these commands, not the user's ~/.wine; kept from one
# run to the next, since making one takes many seconds, and made without the
# offer to install Mono and Gecko, as the tests' own prefixes are.
export WINEPREFIX=$source_dir/$work/wineprefix
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

# Writes the script of one document to standard output, or fails naming the
# blocks that are not marked. awk reads the document; the script it writes is
# the blocks, each after a line that names it.
script_of() {
    awk -v document="$1" -v windows_built="$windows_built" '
    function fail(message) {
        printf "%s:%d: %s\n", document, NR, message > "/dev/stderr"
        failed = 1
    }
    function under_build(path) {
        return path ~ /^build\/[^.]/ && path !~ /\.\./
    }
    BEGIN { in_block = 0; failed = 0; fresh = ""; body = "" }
    in_block && /^```[ \t]*$/ {
        if (kind == "file")
            body = body "SEP_DOCUMENTED_EOF\n"
        if (kind == "run" || kind == "file")
            out = out body
        in_block = 0
        next
    }
    in_block {
        if (kind == "run" || kind == "file")
            body = body $0 "\n"
        next
    }
    /^```/ {
        in_block = 1
        info = substr($0, 4)
        n = split(info, words, /[ \t]+/)
        language = words[1]
        kind = "none"
        body = ""
        file = ""
        excerpt = ""
        for (i = 2; i <= n; ++i) {
            if (words[i] ~ /^file=/)
                file = substr(words[i], 6)
            if (words[i] ~ /^excerpt=/)
                excerpt = substr(words[i], 9)
        }
        if (excerpt != "") {
            if (excerpt ~ /\.\./ || excerpt ~ /^\//) {
                fail("excerpt=" excerpt " is not a path inside the tree")
                next
            }
            kind = "file"
            body = sprintf("bash \"$SEP_DOCUMENTED_HELPERS/CheckExcerpt.sh\" %s %s:%d <<'"'"'SEP_DOCUMENTED_EOF'"'"'\n", excerpt, document, NR)
            next
        }
        if (file != "") {
            if (!under_build(file)) {
                fail("file=" file " is not a path under build/")
                next
            }
            kind = "file"
            body = sprintf("mkdir -p \"$(dirname %s)\"\ncat > %s <<'"'"'SEP_DOCUMENTED_EOF'"'"'\n", file, file)
            next
        }
        if (language != "sh" && language != "bash" && language != "shell" && language != "console")
            next
        if (words[2] == "skip") {
            reason = info
            sub(/^[^ \t]+[ \t]+skip[ \t]*/, "", reason)
            if (reason == "")
                fail("a skipped block says why: ```sh skip REASON")
            printf "%s:%d: skipped: %s\n", document, NR, reason > "/dev/stderr"
            next
        }
        if (words[2] != "run") {
            fail("a shell block is marked ```sh run or ```sh skip REASON")
            next
        }
        needs = ""
        for (i = 3; i <= n; ++i) {
            if (words[i] ~ /^needs=/)
                needs = substr(words[i], 7)
            else if (words[i] ~ /^fresh=/) {
                path = substr(words[i], 7)
                if (under_build(path))
                    fresh = fresh " " path
                else
                    fail("fresh=" path " is not a path under build/")
            } else if (words[i] != "")
                fail("unknown mark " words[i])
        }
        if (needs != "" && needs != "windows-i686")
            fail("needs=" needs ": the only build a block may need is windows-i686")
        if (needs == "windows-i686" && !windows_built) {
            printf "%s:%d: skipped: build/windows-i686 is not built\n", document, NR > "/dev/stderr"
            next
        }
        kind = "run"
        body = sprintf("printf \"\\n==== %s:%d\\n\" >&2\n", document, NR)
        next
    }
    END {
        if (in_block)
            fail("a block is not closed")
        if (failed)
            exit 1
        printf "set -euo pipefail\n"
        if (fresh != "")
            printf "rm -rf --%s\n", fresh
        printf "%s", out
    }' "$1"
}

status=0
for document in "${documents[@]}"; do
    script=$work/$(echo "$document" | tr '/' '_').sh
    if ! script_of "$document" >"$script"; then
        status=1
        continue
    fi
    grep -qE '^(printf "\\n====|bash "\$SEP_DOCUMENTED_HELPERS/CheckExcerpt.sh")' "$script" || continue
    log=${script%.sh}.log
    echo "running the commands of $document"
    started=$SECONDS
    if (cd "$source_dir" && bash "$script") >"$log" 2>&1; then
        echo "  done in $((SECONDS - started)) s"
    else
        echo "FAILED: a command of $document, after the last block named here:"
        grep -n '^==== ' "$log" | tail -n 1
        tail -n 60 "$log"
        status=1
    fi
done

# Wine's server for the prefix above ends with the test.
if [ -d "$WINEPREFIX" ]; then
    wineserver -k >/dev/null 2>&1 || true
fi
exit $status
