#!/bin/sh
# The Windows zip: skrib.exe and skrib-sysop.exe (stripped), the README and the docs with
# CR LF line ends for Windows editors, and the sample board as it is (its files are DOS
# files already). Usage: scripts/dist-win64.sh BUILD_DIR
set -e
build=$1
src=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project(skrib VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
name=skrib-$version-win64
stage=$build/dist/$name
rm -rf "$build/dist"
mkdir -p "$stage/docs" "$stage/board"
for exe in skrib.exe skrib-sysop.exe; do
  x86_64-w64-mingw32-strip -o "$stage/$exe" "$build/$exe"
done
crlf() { sed 's/\r$//; s/$/\r/' "$1" > "$2"; }
crlf "$src/README.md" "$stage/README.txt"
for doc in "$src"/docs/*.md; do crlf "$doc" "$stage/docs/$(basename "$doc" .md).txt"; done
cp "$src"/examples/board/* "$stage/board/"
(cd "$build/dist" && rm -f "$name.zip" && zip -q -r -X "$name.zip" "$name")
echo "$build/dist/$name.zip"
