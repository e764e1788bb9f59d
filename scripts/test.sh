#!/usr/bin/env bash
# Installs what is needed, builds everything under AddressSanitizer and
# UndefinedBehaviorSanitizer, runs the fuzzers for a bounded time, then every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

JOBS="${WF_JOBS:-$(nproc)}"
export QT_QPA_PLATFORM=offscreen

if [ -f fuzz/CMakeLists.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DWF_BUILD_FUZZ=ON -DWF_BUILD_TESTS=OFF
  cmake --build build/fuzz -j "$JOBS"
  WF_FUZZ_SECONDS="${WF_FUZZ_SECONDS:-60}" bash fuzz/run.sh build/fuzz
fi

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DWF_SANITIZE=ON -DWF_BUILD_TESTS=ON -DWF_BUILD_BENCH=ON
cmake --build build/test -j "$JOBS"
ctest --test-dir build/test --output-on-failure -j "$JOBS"
