#!/bin/sh
# Install what the build needs beyond what the machine ships (Debian packages).
# libtelnet-dev: the telnet protocol of a caller's line.
#   scripts/install-deps.sh win64    also the Windows build: mingw-w64, GoogleTest's
#                                    sources for it, wine to run its tests, zip
set -e
ARCH=${1:-}
need=""
# clang and its runtime (libFuzzer, sanitizers) for make fuzz; man-db and groff-base to
# render the manual pages in the install test; strace counts the door's write calls in
# make bench; crashmail (the FTN tosser, with crashwrite) and binkd (the BinkP mailer) for
# the InterBBS tests, which run their own copies on free loopback ports and never talk to
# the binkd service the package may start.
packages="cmake g++ libgtest-dev libncurses-dev libtelnet-dev pkg-config tmux clang libclang-rt-14-dev man-db groff-base strace crashmail binkd"
case "$ARCH" in
  "") ;;
  win64) packages="$packages g++-mingw-w64-x86-64-posix googletest wine wine64 zip" ;;
  *) echo "install-deps.sh: unknown ARCH '$ARCH' (win64)" >&2; exit 2 ;;
esac
for p in $packages; do
  dpkg -s "$p" >/dev/null 2>&1 || need="$need $p"
done
if [ -n "$need" ]; then
  if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq $need
fi
