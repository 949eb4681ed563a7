#!/bin/sh
# The layers, bottom up: host, pc, door, app. A source may include its own layer and
# those below it, never one above; prints each include that points up and fails.
cd "$(dirname "$0")/.." || exit 2
rank() {
  case "$1" in
    host) echo 0 ;; pc) echo 1 ;; door) echo 2 ;; app) echo 3 ;; *) echo -1 ;;
  esac
}
status=0
for layer in host pc door app; do
  own=$(rank "$layer")
  for file in $(find "$layer" -name '*.cpp' -o -name '*.h' | sort); do
    grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | while IFS= read -r line; do
      target=$(printf '%s\n' "$line" | sed 's/^[^"]*"\([^/"]*\)\/.*/\1/')
      r=$(rank "$target")
      if [ "$r" -gt "$own" ]; then
        echo "$file:${line%%:*}: $layer includes $target, a layer above it"
        echo up
      fi
    done
  done
done | {
  while IFS= read -r out; do
    if [ "$out" = up ]; then status=1; else echo "$out"; fi
  done
  exit $status
}
