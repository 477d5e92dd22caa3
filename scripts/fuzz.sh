#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while (default 60 s):
#   scripts/fuzz.sh [seconds] [target-name-filter]
# An input that crashes, takes longer than FUZZ_TIMEOUT seconds (default 60) or more than
# FUZZ_RSS_MB megabytes (default 2048) is a finding. Findings are written to
# tests/fixtures/crashes/<target>/ (crash-, timeout-, oom- and leak- files), where the ordinary
# test suite replays them. Inputs are up to FUZZ_MAX_LEN bytes when given, else up to the
# target's own length (scx_add_fuzzer MAX_LEN: the generator takes long words, long lines and
# many pages), else libFuzzer's choice.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
filter=${2:-}
bash scripts/setup.sh
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DSCRIPTORIX_SANITIZE=ON -DSCRIPTORIX_FUZZ=ON -DSCRIPTORIX_TESTS=ON
targets=$(cmake --build build/fuzz --target help | sed -n 's/^\([A-Za-z0-9_]*_fuzzer\):.*/\1/p' | grep -- "$filter" || true)
[ -n "$targets" ] || { echo "no fuzz targets"; exit 0; }
cmake --build build/fuzz -j"$(nproc)" --target $targets
for t in $targets; do
  name=${t%_fuzzer}
  corpus=$(mktemp -d)
  mkdir -p "tests/fixtures/crashes/$name"
  # the target's own corpus folder (registered with scx_add_fuzzer) and its earlier crashes
  seeds="tests/fixtures/crashes/$name"
  dict=()
  maxlen=()
  if [ -f "build/fuzz/fuzz-corpora/$name" ]; then
    own=$(head -1 "build/fuzz/fuzz-corpora/$name")
    [ -n "$own" ] && [ -d "$own" ] && seeds="$own $seeds"
    words=$(sed -n 2p "build/fuzz/fuzz-corpora/$name")
    [ -n "$words" ] && [ -f "$words" ] && dict=(-dict="$words")
    len=$(sed -n 3p "build/fuzz/fuzz-corpora/$name")
    [ -n "$len" ] && maxlen=(-max_len="$len")
  fi
  [ -n "${FUZZ_MAX_LEN:-}" ] && maxlen=(-max_len="$FUZZ_MAX_LEN")
  echo "== $t for ${seconds}s"
  QT_QPA_PLATFORM=offscreen LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
    "build/fuzz/bin/$t" "${dict[@]}" -max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-60}" \
    -rss_limit_mb="${FUZZ_RSS_MB:-2048}" "${maxlen[@]}" \
    -artifact_prefix="tests/fixtures/crashes/$name/" "$corpus" $seeds || true
  rm -rf "$corpus"
done
