#!/usr/bin/env bash
# Installs what is needed, builds everything under AddressSanitizer and
# UndefinedBehaviorSanitizer, runs the fuzzers for a bounded time, then every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

JOBS="${WF_JOBS:-$(nproc)}"
export QT_QPA_PLATFORM=offscreen

# A compiler cache makes a second build of the same sources (another clone on
# this machine, or the next run) nearly free. Precompiled headers are only
# cacheable when ccache is told to trust them.
LAUNCHER=()
if command -v ccache >/dev/null; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
fi

echo "Building the fuzzers and the sanitizer build, then testing: the first build takes a while (see the README)."

# Line tables are all the sanitizers' reports need; full debug information
# would make every compile and link slower for nothing the run reads.
if [ -f fuzz/CMakeLists.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DWF_BUILD_FUZZ=ON -DWF_BUILD_TESTS=OFF "${LAUNCHER[@]}"
  cmake --build build/fuzz -j "$JOBS" --target fuzzers
  WF_FUZZ_SECONDS="${WF_FUZZ_SECONDS:-60}" bash fuzz/run.sh build/fuzz
fi

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
  -DWF_SANITIZE=ON -DWF_SHARED_LIBS=ON -DWF_BUILD_TESTS=ON -DWF_BUILD_BENCH=ON "${LAUNCHER[@]}"
cmake --build build/test -j "$JOBS"
ctest --test-dir build/test --output-on-failure -j "$JOBS"
