#!/usr/bin/env bash
# Soak run by hand (not in CI): builds the Release server and puts it under mixed traffic from
# concurrent clients on loopback for a bounded time, then checks what it stored
# (scripts/soak_client.py). Usage: scripts/soak.sh [seconds] [client options...]
# Default 180 seconds; SOAK_DIR sets where the temporary folder goes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-soak"
seconds="${1:-180}"
shift || true

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFD_TESTS=OFF >/dev/null
ninja -C "$build" -j2 fielddrop >/dev/null

args=(--server "$build/fielddrop" --seconds "$seconds")
if [[ -n "${SOAK_DIR:-}" ]]; then args+=(--work-parent "$SOAK_DIR"); fi
exec python3 "$root/scripts/soak_client.py" "${args[@]}" "$@"
