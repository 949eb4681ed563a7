#!/bin/sh
# Start the door for a local logon on a copy of the sample board.
set -e
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SCRATCH=${SKRIB_SCRATCH:-$ROOT/$BUILD/run}
mkdir -p "$SCRATCH"
if [ -d "$ROOT/examples/board" ]; then
  cp -n "$ROOT"/examples/board/* "$SCRATCH"/ 2>/dev/null || true
fi
cd "$SCRATCH"
if [ -f door.cfg ]; then
  # Without a terminal no key could be typed, and the logon would wait for a name forever.
  if [ ! -t 0 ] || [ ! -t 1 ]; then
    echo "run-local.sh: a local session needs a terminal; the board is in $SCRATCH" >&2
    exit 2
  fi
  exec "$ROOT/$BUILD/skrib" door.cfg /L
fi
exec "$ROOT/$BUILD/skrib" --demo
