#!/usr/bin/env bash
# Benchmarks; every figure is printed beside a reference measured in the same run.
set -euo pipefail
build=${1:-build}
if [ -x "$build/bin/micro_bench" ]; then
  echo "== function benchmarks"
  "$build/bin/micro_bench"
fi
