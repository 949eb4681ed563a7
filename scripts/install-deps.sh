#!/bin/sh
# Install what the build needs beyond what the machine ships (Debian packages).
# libtelnet-dev: the telnet protocol of a caller's line.
set -e
need=""
# clang and its runtime (libFuzzer, sanitizers) for make fuzz; man-db and groff-base to
# render the manual pages in the install test; strace counts the door's write calls in
# make bench; crashmail (the FTN tosser, with crashwrite) and binkd (the BinkP mailer) for
# the InterBBS tests, which run their own copies on free loopback ports and never talk to
# the binkd service the package may start.
for p in cmake g++ libgtest-dev libncurses-dev libtelnet-dev pkg-config tmux clang libclang-rt-14-dev man-db groff-base strace crashmail binkd; do
  dpkg -s "$p" >/dev/null 2>&1 || need="$need $p"
done
if [ -n "$need" ]; then
  if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq $need
fi
