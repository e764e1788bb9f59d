#!/usr/bin/env bash
# Runs every fuzz target in the given build directory for WF_FUZZ_SECONDS
# seconds (default 60) each, on a scratch copy of its seed corpus, and fails
# when a target finds a crash, a broken check, or an input that costs far
# more than its size: decoding is linear in the input, so 64 KB inputs that
# need over 64 MB in one allocation, 512 MB in all or 3 s are amplifiers.
#   usage: bash fuzz/run.sh build/fuzz
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?usage: fuzz/run.sh <fuzz build dir>}"
seconds="${WF_FUZZ_SECONDS:-60}"
dir="$build/fuzz"
[ -d "$dir" ] || dir="$build"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

status=0
found=0
for target in fuzz_amf3 fuzz_packet fuzz_records; do
  exe="$dir/$target"
  if [ ! -x "$exe" ]; then
    echo "fuzz/run.sh: $exe not built" >&2
    status=1
    continue
  fi
  found=1
  corpus="$work/$target"
  mkdir -p "$corpus" "$work/artifacts-$target"
  cp "$here/corpus/${target#fuzz_}/"* "$corpus/"
  echo "== $target for ${seconds}s"
  if ! ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0" \
       "$exe" "$corpus" -seed=1 -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=512 \
       -malloc_limit_mb=64 -timeout=3 -print_final_stats=1 -artifact_prefix="$work/artifacts-$target/" 2>"$work/$target.log"; then
    tail -n 60 "$work/$target.log" >&2
    mkdir -p "$build/fuzz-artifacts"
    cp "$work/artifacts-$target/"* "$build/fuzz-artifacts/" 2>/dev/null || true
    echo "fuzz/run.sh: $target failed; reproducer(s) in $build/fuzz-artifacts" >&2
    status=1
  else
    grep -E "stat::number_of_executed_units|Done" "$work/$target.log" | tail -n 2 || true
  fi
done
[ "$found" = 1 ] || status=1
exit "$status"
