#!/usr/bin/env bash
# Installs what the build needs (Debian), builds with every core and runs the test suite.
# The tests start the plant simulator themselves on free loopback ports.
#   TP_SANITIZE=1 ./test.sh   same, built with AddressSanitizer and UBSan into build-asan/
set -euo pipefail
cd "$(dirname "$0")"

if [ "${TP_SANITIZE:-0}" = 1 ]; then
  build=build-asan
  tools/setup.sh "$build" -DTP_SANITIZE=ON -DTP_BENCH=OFF
else
  build=build
  tools/setup.sh "$build"
fi
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
