#!/usr/bin/env bash
# Set-up, build (with AddressSanitizer and UBSan) and run the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSCRIPTORIX_SANITIZE=ON "${launcher[@]}"
cmake --build build/test -j"$jobs"
cd build/test
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 900
