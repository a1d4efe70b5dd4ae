#!/usr/bin/env bash
# `make test`: installs what is missing, builds, and runs every test layer in order of speed. Stops
# at the first failing step; either way it ends with a table of how long each step took.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

steps=()
current=""
started=$SECONDS
step_started=$SECONDS

print_timings() {
  local status=$?
  [ -n "$current" ] && steps+=("$(printf '%-44s %6d s  FAILED' "$current" $((SECONDS - step_started)))")
  echo
  echo "== time per step"
  printf '%s\n' "${steps[@]}"
  printf '%-44s %6d s\n' "all" $((SECONDS - started))
  exit "$status"
}
trap print_timings EXIT

# step NAME COMMAND...: runs one step and records its time.
step() {
  current=$1
  shift
  echo "== $current"
  step_started=$SECONDS
  "$@"
  steps+=("$(printf '%-44s %6d s' "$current" $((SECONDS - step_started)))")
  current=""
}

step "install Debian packages" scripts/install-deps.sh
step "install the page's npm packages" make -s ui-deps
step "formatting (clang-format, Prettier)" scripts/lint.sh format
step "configure and build the page" \
  bash -c 'cmake --preset default >/dev/null && cmake --build --preset default --target page_files'
step "compile (default)" cmake --build --preset default -j "$jobs"
step "C++ unit tests" ctest --preset unit
step "format edits read back by the clients' readers" python3 tests/editor/differential/run.py --build build

[ -f build-asan/build.ninja ] || cmake --preset sanitize >/dev/null
step "compile (AddressSanitizer + UBSan)" cmake --build --preset sanitize -j "$jobs"
step "C++ unit tests under ASan + UBSan" ctest --preset sanitize

[ -f build-tsan/build.ninja ] || cmake --preset tsan >/dev/null
step "compile (ThreadSanitizer)" cmake --build --preset tsan -j "$jobs"
step "C++ unit tests under TSan" ctest --preset tsan

step "page tests (Vitest, fake native side)" bash -c 'cd ui && npm test'
step "built page in Chromium (Playwright)" node --test tests/e2e/
step "real window (Xvfb, page test hook)" ctest --preset window

step "install the real AI clients (npm)" python3 tests/clients/run.py --install-only
step "real AI clients list what the panel wrote" python3 tests/clients/run.py --build build

step "compile the Debian package" tests/package/run.sh --build-only
step "the Debian package (tests/package/)" tests/package/run.sh --check-only
