#!/bin/sh
# A configure that cannot find GoogleTest still builds both programs, says in one line that
# the tests are skipped, and has no test programs; `all` holds no test either way.
# Arguments: source directory, build directory, toolchain file (may be empty).
set -eu
SRC=$1 BIN=$2 TOOLCHAIN=${3:-}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/skrib-nogtest.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

set -- -S "$SRC" -B "$scratch" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
[ -n "$TOOLCHAIN" ] && set -- "$@" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN"
cmake "$@" >"$scratch.log" 2>&1 || { cat "$scratch.log"; fail "configure"; }
lines=$(grep -c "tests are skipped" "$scratch.log" || true)
[ "$lines" = 1 ] || { cat "$scratch.log"; fail "expected one line saying the tests are skipped, saw $lines"; }
grep "tests are skipped" "$scratch.log"

# Unoptimised, two jobs: this checks what builds, not how fast it runs.
cmake --build "$scratch" -j 2 >"$scratch.log" 2>&1 || { tail -50 "$scratch.log"; fail "build"; }
for p in skrib skrib-sysop; do
  [ -x "$scratch/$p" ] || fail "$p was not built"
done
found=$(find "$scratch" -name 'test_*' -type f -perm -u+x | head -n1)
[ -z "$found" ] || fail "a test program was built: $found"
"$scratch/skrib" --version | grep -q "^skrib " || fail "skrib --version"

# With GoogleTest found, `all` still holds the programs and no test or bench program (read
# from the Makefile generator's top rule; another generator skips this part).
with="$scratch/with-gtest"
set -- -S "$SRC" -B "$with"
[ -n "$TOOLCHAIN" ] && set -- "$@" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN"
cmake "$@" >"$scratch.log" 2>&1 || { cat "$scratch.log"; fail "configure with GoogleTest"; }
if [ -f "$with/CMakeFiles/Makefile2" ] && ! grep -q "tests are skipped" "$scratch.log"; then
  all=$(grep '^all:' "$with/CMakeFiles/Makefile2")
  echo "$all" | grep -q '/skrib\.dir/' || fail "all does not hold skrib: $all"
  echo "$all" | grep -q '/skrib-sysop\.dir/' || fail "all does not hold skrib-sysop: $all"
  if echo "$all" | grep -q 'test_\|bench_'; then fail "all holds a test or bench program: $all"; fi
  grep -q '^tests:' "$with/Makefile" || fail "no target tests"
fi
rm -f "$scratch.log"
echo "ok: both programs built without GoogleTest"
