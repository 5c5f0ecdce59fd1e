#!/usr/bin/env bash
# Cross-builds build-windows/fielddrop.exe (Windows x86-64, static) with mingw-w64.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
FD_WITH_WINDOWS=1 "$root/scripts/deps.sh"
# Boost is header-only here: a folder holding just the boost headers keeps every other Linux
# header out of the Windows build.
boost="$root/build-windows/boost-include"
mkdir -p "$boost"
ln -sfn /usr/include/boost "$boost/boost"
# zlib is named by its static archive: looked up by name, the import library wins and the
# program would need zlib1.dll beside it.
zlib=/usr/x86_64-w64-mingw32/lib/libz.a
cmake -S "$root" -B "$root/build-windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DFD_TESTS=OFF \
  -DFD_BOOST_INCLUDE="$boost" -DZLIB_LIBRARY_RELEASE="$zlib" >/dev/null
cmake --build "$root/build-windows" --target fielddrop
echo "built $root/build-windows/fielddrop.exe"
