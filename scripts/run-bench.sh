#!/bin/sh
# Run every benchmark program; each prints its own table. Exit status 1 when any missed
# a goal or could not measure.
BUILD=${1:-build}
status=0
for b in "$BUILD"/bench/*; do
  [ -f "$b" ] && [ -x "$b" ] || continue  # the build's own files and directories sit beside them
  echo "== $(basename "$b")"
  "$b" || status=1
  echo
done
exit $status
