#!/bin/sh
# libtelnet for the Windows cross build. Debian builds libtelnet for Linux only, so this
# fetches Debian's source package of it (the upstream tarball as Debian's archive keeps
# it), checks it against the sha256 that Debian's Sources index gives, compiles
# libtelnet.c with the mingw-w64 cross compiler and installs libtelnet.h and a static
# libtelnet.a into the cross compiler's sysroot, where cmake/toolchain-win64.cmake looks.
# Nothing is done when that version is installed there already. Called by
# `scripts/install-deps.sh win64`; as root, or with sudo.
#   SKRIB_DEBIAN_MIRROR   another Debian mirror (default http://deb.debian.org/debian)
set -e
VERSION=0.23
# dists/trixie/main/source/Sources.xz, package libtelnet 0.23-*, Checksums-Sha256
SHA256=ef510d32f9131433cc4c8b6789e40087d515a187e55f8fdcd72a975c66d3a90b
TARBALL=libtelnet_$VERSION.orig.tar.gz
URL=${SKRIB_DEBIAN_MIRROR:-http://deb.debian.org/debian}/pool/main/libt/libtelnet/$TARBALL
TRIPLET=x86_64-w64-mingw32
SYSROOT=/usr/$TRIPLET
PC=$SYSROOT/lib/pkgconfig/libtelnet.pc
me="mingw-libtelnet.sh"

if [ -f "$SYSROOT/include/libtelnet.h" ] && [ -f "$SYSROOT/lib/libtelnet.a" ] &&
   grep -qx "Version: $VERSION" "$PC" 2>/dev/null; then
  echo "$me: libtelnet $VERSION for $TRIPLET is installed already ($SYSROOT)"
  exit 0
fi
CC=$TRIPLET-gcc-posix
AR=$TRIPLET-ar
command -v "$CC" >/dev/null || { echo "$me: $CC not found (Debian's gcc-mingw-w64-x86-64-posix)" >&2; exit 2; }
if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "$me: fetching $URL"
if command -v curl >/dev/null; then
  curl -fsSL --retry 3 -o "$work/$TARBALL" "$URL"
elif command -v wget >/dev/null; then
  wget -q -O "$work/$TARBALL" "$URL"
else
  echo "$me: neither curl nor wget is installed" >&2
  exit 2
fi
got=$(sha256sum "$work/$TARBALL" | cut -d' ' -f1)
if [ "$got" != "$SHA256" ]; then
  echo "$me: $TARBALL from $URL has sha256 $got, not $SHA256 as Debian lists it; nothing installed" >&2
  exit 1
fi
tar -xzf "$work/$TARBALL" -C "$work"
src=$work/libtelnet-$VERSION
# Without HAVE_ZLIB: no MCCP, which a door never turns on.
"$CC" -O2 -Wall -c "$src/libtelnet.c" -I "$src" -o "$work/libtelnet.o"
"$AR" rcs "$work/libtelnet.a" "$work/libtelnet.o"
cat > "$work/libtelnet.pc" <<EOF
prefix=$SYSROOT
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libtelnet
Description: TELNET protocol parsing library (static, for $TRIPLET)
Version: $VERSION
Libs: -L\${libdir} -ltelnet
Cflags: -I\${includedir}
EOF
$SUDO install -d "$SYSROOT/include" "$SYSROOT/lib/pkgconfig"
$SUDO install -m 0644 "$src/libtelnet.h" "$SYSROOT/include/libtelnet.h"
$SUDO install -m 0644 "$work/libtelnet.a" "$SYSROOT/lib/libtelnet.a"
# Last: the version line is what says the install is whole.
$SUDO install -m 0644 "$work/libtelnet.pc" "$PC"
echo "$me: installed libtelnet $VERSION for $TRIPLET into $SYSROOT"
