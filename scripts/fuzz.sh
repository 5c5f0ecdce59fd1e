#!/usr/bin/env bash
# Builds every libFuzzer target with clang and runs each for the given seconds (default 60)
# over its seed corpus. Findings are written to build-fuzz/findings/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
build="$root/build-fuzz"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFD_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build"
mkdir -p "$build/findings"
status=0
for target in "$build"/fuzz/*_fuzz; do
  name="$(basename "$target" _fuzz)"
  seeds="$root/fuzz/corpus/$name"
  work="$build/corpus/$name"
  mkdir -p "$work"
  echo "fuzz: $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/findings/$name-" -print_final_stats=0 \
      "$work" $( [[ -d "$seeds" ]] && echo "$seeds" ) >"$build/findings/$name.log" 2>&1; then
    echo "fuzz: $name FAILED; see $build/findings/$name.log" >&2
    tail -40 "$build/findings/$name.log" >&2
    status=1
  fi
done
exit $status
