#!/bin/sh
# The COM port case of the Windows tests, on a port that is a Linux pseudo-terminal:
# socat listens on a loopback port and, for each caller that connects, opens a pty and
# links it as COM9 in the build's wine prefix (dosdevices/com9), where wine finds
# its COM ports; the door opens COM9, the caller talks to it over the TCP end. A pty has
# no modem lines, so the door takes the port to carry while it reads, as on Linux.
#   com-port-pty.sh WINE-RUN TEST-PROGRAM PREFIX [TEST ARGUMENTS]
set -eu
wine_run=$1 program=$2 prefix=$3
shift 3
if ! command -v socat >/dev/null 2>&1; then
  echo "socat is not installed (scripts/install-deps.sh win64 installs it); skipped"
  exit 77
fi
work=$(mktemp -d)
socat_pid=
cleanup() {
  [ -n "$socat_pid" ] && kill "$socat_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
link="$prefix/dosdevices/com9"
rm -f "$link"
socat -d -d TCP-LISTEN:0,bind=127.0.0.1,fork "PTY,link=$link,rawer" 2>"$work/socat.log" &
socat_pid=$!
port=
for _ in $(seq 100); do  # ten seconds at most for socat to listen
  port=$(sed -n 's/.* listening on AF=2 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/socat.log")
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "socat did not start listening:" >&2
  cat "$work/socat.log" >&2
  exit 1
fi
status=0
SKRIB_TEST_COM_PORT=COM9 SKRIB_TEST_COM_PEER=$port SKRIB_TEST_COM_LINK=$link "$wine_run" "$program" "$@" || status=$?
rm -f "$link"
exit $status
