#!/bin/sh
# The sample board for a remote caller: COM1 is a telnet listener on 127.0.0.1:2323 and
# DOOR.SYS says a caller is on COM1 at 38400. Connect with `telnet 127.0.0.1 2323`; the
# line finds out whether the caller's terminal is UTF-8 or code page 437 (charset=auto).
# This terminal is the sysop's (--sysop-console): the local screen and the sysop keys.
set -e
BUILD=${1:-build}
PORT=${SKRIB_REMOTE_PORT:-2323}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
SCRATCH=${SKRIB_SCRATCH:-$ROOT/$BUILD/run-remote}
mkdir -p "$SCRATCH"
# The board's files are kept between runs (entries stay); the call's files are fresh.
if [ -d "$ROOT/examples/board" ]; then
  for f in "$ROOT"/examples/board/*; do
    case "$(basename "$f")" in door.cfg) ;; *) cp -n "$f" "$SCRATCH"/ 2>/dev/null || true ;; esac
  done
fi
cp "$ROOT/examples/remote/door.cfg" "$ROOT/examples/remote/DOOR.SYS" "$SCRATCH"/
cd "$SCRATCH"
echo "skrib: telnet 127.0.0.1 $PORT to call the board" >&2
exec "$ROOT/$BUILD/skrib" --sysop-console --com1 "listen:$PORT,telnet,charset=auto" door.cfg
