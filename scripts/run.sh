#!/usr/bin/env bash
# Installs what is missing, builds the Release server and starts it with the given options.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" --target fielddrop
exec "$root/build/fielddrop" "$@"
