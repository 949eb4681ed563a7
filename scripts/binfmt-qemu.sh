#!/bin/sh
# Let this machine run ARCH's programs (arm64 or armhf) through qemu-user: binfmt_misc
# hands an exec of such an ELF file to qemu, so a test that starts build-arm64/skrib works
# as on the board itself. Needs root (or sudo) once per boot; safe to repeat.
set -e
case "${1:-}" in
  arm64) name=qemu-aarch64 ;;
  armhf) name=qemu-arm ;;
  *) echo "binfmt-qemu.sh: ARCH must be arm64 or armhf" >&2; exit 2 ;;
esac
dir=/proc/sys/fs/binfmt_misc
if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi
if [ ! -e "$dir/register" ]; then
  $SUDO mount -t binfmt_misc binfmt_misc "$dir"
fi
if [ -e "$dir/$name" ] && head -n1 "$dir/$name" | grep -qx enabled; then
  exit 0
fi
# binfmt-support knows qemu-user-static's entry (/usr/share/binfmts/NAME); without it, the
# same entry is written by hand: fix-binary (F) so it works inside any root, preserve-argv0
# (P) as qemu's -binfmt-P wrapper expects.
if command -v update-binfmts >/dev/null 2>&1 && [ -f "/usr/share/binfmts/$name" ]; then
  $SUDO update-binfmts --enable "$name" >/dev/null 2>&1 || true
fi
if [ ! -e "$dir/$name" ] && [ -f "/usr/share/binfmts/$name" ]; then
  field() { sed -n "s/^$1 //p" "/usr/share/binfmts/$name"; }
  printf ':%s:M:%s:%s:%s:%s:PF\n' "$name" "$(field offset)" "$(field magic)" "$(field mask)" \
    "$(field interpreter)" | $SUDO tee "$dir/register" >/dev/null
fi
if [ -e "$dir/$name" ] && [ "$(head -n1 "$dir/$name")" = disabled ]; then
  echo 1 | $SUDO tee "$dir/$name" >/dev/null
fi
if ! head -n1 "$dir/$name" 2>/dev/null | grep -qx enabled; then
  echo "binfmt-qemu.sh: could not register $name with binfmt_misc" >&2
  exit 1
fi
