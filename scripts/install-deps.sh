#!/bin/sh
# Install what the build needs beyond what the machine ships (Debian packages).
#   scripts/install-deps.sh          the native build, its tests and packages
#   scripts/install-deps.sh arm64    also the cross build for arm64 (or armhf) and qemu-user
# libtelnet-dev: the telnet protocol of a caller's line.
#   scripts/install-deps.sh win64    also the Windows build: mingw-w64, GoogleTest's
#                                    sources for it, wine to run its tests, zip, socat
#                                    (a pty behind a COM port for its serial test), and
#                                    libtelnet built for it (scripts/mingw-libtelnet.sh)
set -e
ARCH=${1:-}
# clang and its runtime (libFuzzer, sanitizers) for make fuzz; man-db and groff-base to
# render the manual pages in the install test; strace counts the door's write calls in
# make bench; dpkg-dev (dpkg-shlibdeps), file and lintian for make deb; crashmail (the FTN
# tosser, with crashwrite) and binkd (the BinkP mailer) for the InterBBS tests, which run
# their own copies on free loopback ports and never talk to the binkd service the package
# may start.
packages="
cmake
g++
libgtest-dev
libncurses-dev
libtelnet-dev
pkg-config
tmux
clang
libclang-rt-14-dev
man-db
groff-base
strace
dpkg-dev
file
lintian
crashmail
binkd
"
# A cross build: Debian's cross compiler, the target's libraries from multiarch, and
# qemu-user with binfmt_misc so that the target's programs run here.
cross=""
case "$ARCH" in
  "") ;;
  arm64) cross="g++-aarch64-linux-gnu" ;;
  armhf) cross="g++-arm-linux-gnueabihf" ;;
  win64) packages="$packages g++-mingw-w64-x86-64-posix googletest wine wine64 zip socat" ;;
  *) echo "install-deps.sh: unknown ARCH '$ARCH' (arm64, armhf or win64)" >&2; exit 2 ;;
esac
if [ -n "$cross" ]; then
  packages="$packages $cross qemu-user-static binfmt-support
libc6-dev:$ARCH
libstdc++-12-dev:$ARCH
libncurses-dev:$ARCH
libgtest-dev:$ARCH
libtelnet-dev:$ARCH
"
fi

if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi
APT="$SUDO apt-get -o DPkg::Lock::Timeout=600"
if [ -n "$cross" ] && ! dpkg --print-foreign-architectures | grep -qx "$ARCH"; then
  $SUDO dpkg --add-architecture "$ARCH"
fi
need=""
for p in $packages; do
  dpkg -s "$p" >/dev/null 2>&1 || need="$need $p"
done
if [ -n "$need" ]; then
  $APT update -qq
  DEBIAN_FRONTEND=noninteractive $APT install -y -qq $need
fi
if [ "$ARCH" = win64 ]; then
  "$(dirname "$0")/mingw-libtelnet.sh"
fi
if [ -n "$cross" ]; then
  exec "$(dirname "$0")/binfmt-qemu.sh" "$ARCH"
fi
