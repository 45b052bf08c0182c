#!/usr/bin/env bash
# Installs what the build needs (Debian), builds with every core and runs the test suite.
#   TP_SANITIZE=1 ./test.sh   builds with AddressSanitizer/UBSan into build-asan/
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake g++ pkg-config qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libqt6sql6-sqlite
          libcurl4-openssl-dev libcpp-httplib-dev libssl-dev zlib1g-dev libsqlite3-dev libcups2-dev
          curl openssl xvfb xauth imagemagick socat)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Instalando: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

build=build
flags=()
if [ "${TP_SANITIZE:-0}" = 1 ]; then build=build-asan; flags+=(-DTP_SANITIZE=ON); fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
