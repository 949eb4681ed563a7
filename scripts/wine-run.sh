#!/bin/sh
# Runs a Windows program under wine in a prefix that belongs to this build tree: made
# fresh by the first run (wineboot) and kept for the rest of it, so that no user's own
# ~/.wine is read or changed. WINEPREFIX set by the caller wins.
set -e
if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX="$(pwd -P)"
  # ctest runs tests in their build directory; the prefix sits at the top of the tree.
  while [ "$WINEPREFIX" != / ] && [ ! -f "$WINEPREFIX/CMakeCache.txt" ]; do
    WINEPREFIX="$(dirname "$WINEPREFIX")"
  done
  [ "$WINEPREFIX" = / ] && WINEPREFIX="$(pwd -P)"
  WINEPREFIX="$WINEPREFIX/wine-prefix"
fi
export WINEPREFIX
# Debian puts the 64-bit loader beside the 32-bit one and its script picks either.
WINE="${SKRIB_WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}"
export WINELOADER="$WINE"
export WINEDEBUG="${WINEDEBUG:--all}"
# No window, no Mono or Gecko installers, no desktop integration.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # Several tests may start at once: one makes the prefix, the others wait for it.
  mkdir -p "$(dirname "$WINEPREFIX")"
  lock="$WINEPREFIX.lock"
  exec 9>"$lock"
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$WINE" wineboot --init >/dev/null 2>&1 || true
    wineserver -w || true
  fi
  flock -u 9
  exec 9>&-
fi
exec "$WINE" "$@"
