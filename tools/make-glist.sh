#!/bin/sh
# Rebuilds res/glist.dat from res/glist.txt (one game a line: short name, full
# name, unused field, code). The stored format separates fields by blanks only,
# so the lines are joined with blanks; the last field is followed by one too.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
datafile=${1:-$top/build/tools/datafile}
plain=$(mktemp)
trap 'rm -f "$plain"' EXIT
tr '\n' ' ' < "$top/res/glist.txt" > "$plain"
"$datafile" --utf8 scramble "$plain" "$top/res/glist.dat"
