#!/usr/bin/env bash
# Builds the libFuzzer targets (build-fuzz/, clang) and runs each for FUZZ_SECONDS (60 by default)
# from its seeds in fuzz/corpus/<name>/. Fails on a crash, a broken property, an input that takes
# longer than 10 s or a run past 2 GiB of memory; the input that did it is kept in
# build-fuzz/artifacts/. What a run finds goes to build-fuzz/corpus/, so the seeds in the tree stay
# small and chosen by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-2}

[ -f build-fuzz/build.ninja ] || cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
symbolizer=$(command -v llvm-symbolizer-16 || command -v /usr/lib/llvm-16/bin/llvm-symbolizer || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer

mkdir -p build-fuzz/artifacts build-fuzz/logs
failed=()
for source in fuzz/*_fuzz.cpp; do
  target=$(basename "$source" .cpp)
  name=${target%_fuzz}
  found=build-fuzz/corpus/$name
  log=build-fuzz/logs/$target.log
  mkdir -p "$found"
  echo "== $target: $seconds s from fuzz/corpus/$name"
  if build-fuzz/bin/"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix=build-fuzz/artifacts/"$target"- "$found" fuzz/corpus/"$name" >"$log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units)' "$log" | tr '\n' ' '
    echo
  else
    failed+=("$target")
    tail -n 40 "$log"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in build-fuzz/artifacts/, logs in build-fuzz/logs/)"
  exit 1
fi
echo "fuzzing found nothing in $seconds s per target"
