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
  exec "$ROOT/$BUILD/skrib" door.cfg /L
fi
exec "$ROOT/$BUILD/skrib" --demo
