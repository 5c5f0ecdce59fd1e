#!/usr/bin/env bash
# Builds build-windows/fielddrop-windows-amd64.zip: fielddrop.exe and README.txt, a short text
# on running it from a console and as a service.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build-windows.sh"
out="$root/build-windows"
stage="$out/zip"
rm -rf "$stage"
mkdir -p "$stage"
cp "$out/fielddrop.exe" "$stage/"
# Windows line ends, so that any editor shows the text as lines.
sed 's/$/\r/' "$root/packaging/windows/README.txt" >"$stage/README.txt"
rm -f "$out/fielddrop-windows-amd64.zip"
(cd "$stage" && python3 -m zipfile -c "$out/fielddrop-windows-amd64.zip" fielddrop.exe README.txt)
echo "built $out/fielddrop-windows-amd64.zip"
