#!/bin/sh
# The sample board for a remote caller: COM1 is a telnet listener on 127.0.0.1:2323 and
# DOOR.SYS says a caller is on COM1 at 38400. Connect with `telnet 127.0.0.1 2323`; the
# line finds out whether the caller's terminal is UTF-8 or code page 437 (charset=auto).
# This terminal is the sysop's (--sysop-console): the local screen and the sysop keys.
# From the source tree (make run-remote) it runs BUILD/skrib in BUILD/run-remote; from the
# installed docs (PREFIX/share/doc/skrib/examples/remote) it runs PREFIX/bin/skrib (or the
# skrib on PATH) in ~/.local/share/skrib/run-remote, never in the doc folder.
set -e
PORT=${SKRIB_REMOTE_PORT:-2323}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
if [ -f "$ROOT/CMakeLists.txt" ]; then
  BUILD=${1:-build}
  SKRIB=$ROOT/$BUILD/skrib
  SCRATCH=${SKRIB_SCRATCH:-$ROOT/$BUILD/run-remote}
else
  PREFIX=$(cd "$ROOT/../../.." && pwd)
  if [ -x "$PREFIX/bin/skrib" ]; then
    SKRIB=$PREFIX/bin/skrib
  else
    SKRIB=$(command -v skrib) || { echo "run.sh: skrib is not installed in $PREFIX/bin or on PATH" >&2; exit 1; }
  fi
  SCRATCH=${SKRIB_SCRATCH:-${XDG_DATA_HOME:-$HOME/.local/share}/skrib/run-remote}
fi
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
exec "$SKRIB" --sysop-console --com1 "listen:$PORT,telnet,charset=auto" door.cfg
