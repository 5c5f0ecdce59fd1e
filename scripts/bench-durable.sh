#!/usr/bin/env bash
# What durable replies cost on a disk: builds the Release server, the flush anchor and the
# preload library that drops flushes, then runs bench/durable_uploads.py. BENCH_DIR must be a
# folder on a disk-backed file system (default /var/tmp); BENCH_ROUNDS (3), BENCH_SECONDS (4).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"

FD_WITH_BENCH=1 "$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFD_TESTS=OFF >/dev/null
ninja -C "$build" fielddrop >/dev/null
g++ -std=c++20 -O2 -Wall -Wextra -pthread -o "$build/flush_anchor" "$root/bench/flush_anchor.cpp"
gcc -O2 -Wall -Wextra -shared -fPIC -o "$build/no_flush.so" "$root/bench/no_flush.c"

exec python3 "$root/bench/durable_uploads.py" --server "$build/fielddrop" \
  --anchor "$build/flush_anchor" --no-flush "$build/no_flush.so" --bench-dir "$root/bench" "$@"
