#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs every
# test, runs the concurrency tests under ThreadSanitizer, the fuzz targets briefly, then the
# Debian package test and the Windows build's smoke test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

cmake -S "$root" -B "$root/build-test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFD_SANITIZE=ON >/dev/null
cmake --build "$root/build-test"
(cd "$root/build-test" && ctest --output-on-failure -j2 --timeout 600)

# Data races: the tests that drive many connections and the sweep at once, under ThreadSanitizer.
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFD_TSAN=ON \
  -DFD_SANITIZE=OFF >/dev/null
cmake --build "$root/build-tsan" --target concurrency_test
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}" "$root/build-tsan/tests/concurrency_test"

"$root/scripts/fuzz.sh" "${FD_FUZZ_SECONDS:-5}"

# The Debian package: checked, installed, run as the service runs it, and removed again.
"$root/scripts/test-package.sh"

# The Windows build, smoke-tested under Wine.
if [[ "${FD_SKIP_WINDOWS:-0}" != 1 ]]; then
  "$root/scripts/test-windows.sh"
fi
