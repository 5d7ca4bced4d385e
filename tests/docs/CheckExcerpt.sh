#!/usr/bin/env bash
# Holds a document's excerpt of a file to the file: every line of the
# excerpt (standard input) that is not blank must be a line of FILE, in the
# same order, leading and trailing blanks aside; the file's lines between
# them are what the excerpt leaves out.
#
#   CheckExcerpt.sh FILE WHERE < EXCERPT     (WHERE: DOCUMENT:LINE, for the message)
set -uo pipefail
[ -f "$1" ] || { echo "$2: excerpt of $1, which is not there" >&2; exit 1; }
awk -v file="$1" -v where="$2" '
    function trimmed(text) { gsub(/^[ \t]+|[ \t]+$/, "", text); return text }
    BEGIN { while ((getline line < file) > 0) lines[++count] = trimmed(line) }
    {
        wanted = trimmed($0)
        if (wanted == "")
            next
        while (at < count && lines[++at] != wanted) { }
        if (lines[at] != wanted) {
            printf "%s: the excerpt of %s differs from it here (or its lines come in another order): %s\n", where, file, wanted > "/dev/stderr"
            bad = 1
            exit
        }
    }
    END { exit bad }'
