#!/usr/bin/env bash
# Installs, with apt-get, every package the build, the tests and the tools need.
# Quick when everything is present: apt-get update runs only when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git
  libboost1.81-dev zlib1g-dev
  libgtest-dev libgmock-dev googletest
  clang libclang-rt-14-dev
  curl python3 iproute2 passwd tzdata
  fuse3 libfuse3-dev
)
if [[ "${FD_WITH_WINDOWS:-0}" == 1 ]]; then
  packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev)
fi
if [[ "${FD_WITH_WINE:-0}" == 1 ]]; then
  packages+=(wine64 wine)
fi
if [[ "${FD_WITH_PACKAGE:-0}" == 1 ]]; then
  packages+=(dpkg-dev binutils lintian systemd adduser util-linux)
fi
if [[ "${FD_WITH_BENCH:-0}" == 1 ]]; then
  packages+=(nginx-light wrk)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}" >&2
  SUDO=""
  if [[ $(id -u) != 0 ]]; then SUDO=sudo; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
