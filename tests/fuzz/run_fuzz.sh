#!/bin/bash
# Run every fuzz target of a build for a number of seconds, JOBS at a time (one core each;
# all at once by default). Working corpora and crash inputs stay in the build directory;
# the seeds in tests/fuzz/corpus/NAME are only read. Prints executions and crashes per
# target and fails when any target crashed.
#   run_fuzz.sh [BUILD [SECONDS [JOBS]]]
set -u
BUILD=${1:-build-fuzz}
SECONDS_EACH=${2:-60}
JOBS=${3:-0}
SEEDS="$(cd "$(dirname "$0")" && pwd)/corpus"
BUILD=$(cd "$BUILD" && pwd)
OUT="$BUILD/fuzz-runs"
mkdir -p "$OUT"
targets=()
for bin in "$BUILD"/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name=${bin##*/fuzz_}
  targets+=("$name")
  mkdir -p "$OUT/corpus/$name" "$OUT/crashes/$name" "$SEEDS/$name"
  if [ "$JOBS" -gt 0 ]; then
    while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n; done
  fi
  # Each input must finish well inside the timeout: a longer one counts as a hang. No
  # standard input: a drop file's handle number must name nothing of ours.
  "$bin" -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$OUT/crashes/$name/" "$OUT/corpus/$name" "$SEEDS/$name" >"$OUT/$name.log" 2>&1 </dev/null &
done
wait
status=0
printf '%-20s %12s %8s\n' target executions crashes
for name in "${targets[@]}"; do
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$OUT/$name.log" | grep -o '[0-9]*$' | tail -1)
  crashes=$(find "$OUT/crashes/$name" -type f | wc -l)
  printf '%-20s %12s %8s\n' "$name" "${execs:-?}" "$crashes"
  if [ "$crashes" != 0 ] || [ -z "$execs" ]; then
    status=1
    echo "--- $name: see $OUT/$name.log"
    grep -m 5 -E 'ERROR|invariant|SUMMARY|runtime error' "$OUT/$name.log"
  fi
done
exit $status
