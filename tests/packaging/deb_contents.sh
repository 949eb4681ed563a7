#!/bin/sh
# make deb on this build: the package of the build's architecture holds the programs, the
# gzipped manual pages and the docs where Debian keeps them, depends on what the binaries
# link (computed, not written by hand), and lintian finds no error in it.
# Arguments: source directory, build directory, toolchain file (may be empty).
set -eu
SRC=$1 BIN=$2 TOOLCHAIN=${3:-}
fail() { echo "FAIL: $*" >&2; status=1; }
status=0
command -v dpkg-deb >/dev/null || { echo "dpkg-deb not installed: skipped"; exit 77; }

if [ -n "$TOOLCHAIN" ]; then
  arch=$(sed -n 's/^set(SKRIB_DEB_ARCH \([a-z0-9]*\))/\1/p' "$TOOLCHAIN")
else
  arch=$(dpkg --print-architecture)
fi
version=$(sed -n 's/^project(skrib VERSION \([0-9.]*\).*/\1/p' "$SRC/CMakeLists.txt")
deb="$BIN/skrib_${version}_${arch}.deb"
rm -f "$deb"
out=$(cmake --build "$BIN" --target deb 2>&1) || { echo "$out"; echo "FAIL: make deb"; exit 1; }
[ -f "$deb" ] || { echo "$out"; echo "FAIL: $deb was not made"; exit 1; }

[ "$(dpkg-deb -f "$deb" Package)" = skrib ] || fail "Package is not skrib"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "Architecture is not $arch"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"

contents=$(dpkg-deb -c "$deb" | awk '{print $1, $6}')
has() {  # has MODE-PREFIX PATH
  echo "$contents" | grep -q "^$1[^ ]* \./$2\$" || fail "no $2 (mode $1) in the package"
}
has -rwxr-xr-x usr/bin/skrib
has -rwxr-xr-x usr/bin/skrib-sysop
has -rw-r--r-- usr/share/man/man1/skrib.1.gz
has -rw-r--r-- usr/share/man/man1/skrib-sysop.1.gz
for f in README.md docs/bbs-setup.md docs/sysop-tools.md copyright changelog.gz \
         examples/board/Skrib.dat examples/board/door.cfg examples/board/skribset.cfg \
         examples/board/title.ans examples/board/title.asc examples/remote/door.cfg examples/remote/DOOR.SYS; do
  has -rw-r--r-- "usr/share/doc/skrib/$f"
done
has -rwxr-xr-x usr/share/doc/skrib/examples/remote/run.sh
if echo "$contents" | grep -v ' \./usr/\(bin\|share/man/man1\|share/doc/skrib\)\(/\|$\)' | grep -v ' \./\(usr/\|usr/share/\|usr/share/man/\|usr/share/doc/\)\?$'; then
  fail "the package holds files outside bin, man1 and doc/skrib"
fi
# The files are root's and the programs stripped.
if dpkg-deb -c "$deb" | awk '{print $2}' | grep -v '^root/root$'; then fail "a file not owned by root"; fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/skrib-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"
file "$scratch/usr/bin/skrib" | grep -q "not stripped" && fail "usr/bin/skrib is not stripped"
zcat "$scratch/usr/share/man/man1/skrib.1.gz" | cmp -s - "$SRC/man/skrib.1" || fail "skrib.1.gz is not man/skrib.1"

# Depends: each library the binaries need, by its Debian package.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for p in libc6 libstdc++6 libncursesw6 libtinfo6; do
  echo "$depends" | grep -q "\(^\|, \)$p\( (\|,\|$\)" || fail "Depends lacks $p"
done
needed=$(readelf -d "$scratch/usr/bin/skrib" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
if echo "$needed" | grep -q '^libtelnet'; then
  echo "$depends" | grep -q "libtelnet2" || fail "the door links libtelnet; Depends lacks libtelnet2"
fi

if command -v lintian >/dev/null; then
  report=$(lintian --tag-display-limit 0 "$deb" 2>/dev/null || true)
  [ -z "$report" ] || echo "$report"
  if echo "$report" | grep -q '^E:'; then fail "lintian reports errors"; fi
else
  echo "lintian not installed: its check is skipped"
fi
[ $status = 0 ] && echo "ok: $deb"
exit $status
