#!/usr/bin/env bash
# Builds the codec's libFuzzer target with clang under AddressSanitizer and UndefinedBehavior-
# Sanitizer and fuzzes the frame decoder for a bounded time. A crash fails the test and leaves
# the crashing input in the build folder.
#   fuzz_ci.sh SOURCE_DIR BUILD_DIR [SECONDS]
set -euo pipefail
src=$1
bin=$2
seconds=${3:-60}
command -v clang++ >/dev/null || { echo "clang++ is not installed: skipped"; exit 77; }
CXX=clang++ cmake -S "$src" -B "$bin" -DORVANE_BUILD_FUZZ=ON -DORVANE_BUILD_APP=OFF \
  -DORVANE_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$bin" --target fuzz_codec -j"$(nproc)" >/dev/null
mkdir -p "$bin/fuzz-corpus"
cd "$bin"
exec bin/fuzz_codec -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 fuzz-corpus
