#!/usr/bin/env bash
# Runs the benchmark suite on loopback: builds the Release server and the raw sink, then measures
# this server against nginx and the raw sink and prints one table (bench/suite.py).
# Knobs: BENCH_ROUNDS (3), BENCH_SECONDS per wrk run (4), BENCH_IDLE connections (10000),
# BENCH_DIR where the test files and uploads go (/dev/shm, a tmpfs).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"

FD_WITH_BENCH=1 "$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFD_TESTS=OFF >/dev/null
ninja -C "$build" fielddrop >/dev/null
if [[ ! "$build/raw_sink" -nt "$root/bench/raw_sink.cpp" ]]; then
  g++ -std=c++20 -O2 -Wall -Wextra -o "$build/raw_sink" "$root/bench/raw_sink.cpp"
fi

# Ten thousand idle connections need as many descriptors in the servers and in the client.
hard="$(ulimit -Hn)"
if [[ $hard == unlimited ]] || ((hard > 32768)); then hard=32768; fi
ulimit -n "$hard"
idle="${BENCH_IDLE:-10000}"
if (($(ulimit -n) < idle + 512)); then
  echo "bench: the descriptor limit $(ulimit -n) is too low for $idle connections" >&2
  exit 1
fi

exec python3 "$root/bench/suite.py" --server "$build/fielddrop" --sink "$build/raw_sink" \
  --bench-dir "$root/bench" --table-out "$build/bench-table.md" "$@"
