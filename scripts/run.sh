#!/usr/bin/env bash
# Set-up, build (Release) and start Scriptorix.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSCRIPTORIX_TESTS=OFF
cmake --build build/release -j"$(nproc)"
exec build/release/bin/scriptorix "$@"
