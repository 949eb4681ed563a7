#!/bin/sh
# Run every benchmark program; each prints its own table.
BUILD=${1:-build}
status=0
for b in "$BUILD"/bench/*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || status=1
done
exit $status
