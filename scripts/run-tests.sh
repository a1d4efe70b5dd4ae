#!/usr/bin/env bash
# Every test layer, in order of speed. Stops at the first failing layer.
set -euo pipefail
build=${1:-build}
build_asan=${2:-build-asan}
jobs=$(nproc)

echo "== C++ unit tests"
ctest --test-dir "$build" -L unit --output-on-failure -j "$jobs"

echo "== C++ unit tests under AddressSanitizer + UndefinedBehaviorSanitizer"
[ -f "$build_asan/build.ninja" ] ||
  cmake -S . -B "$build_asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORNMCP_SANITIZE=ON -DVORNMCP_WITH_SHELL=OFF
cmake --build "$build_asan" -j "$jobs" --target unit_tests vornmcp-panel
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$build_asan" -L unit --output-on-failure -j "$jobs"

echo "== page tests (Vitest, fake native side)"
(cd ui && npm test)

echo "== built page in Debian's Chromium (Playwright, fake native side)"
node --test tests/e2e/

echo "== real window (the panel on Xvfb with the page test hook)"
# The hook is built into a second executable, vornmcp_desktop_test; vornmcp_desktop never has it.
grep -q '^VORNMCP_TEST_HOOKS:BOOL=ON$' "$build/CMakeCache.txt" || cmake -S . -B "$build" -DVORNMCP_TEST_HOOKS=ON >/dev/null
cmake --build "$build" -j "$jobs" --target vornmcp_desktop_test
ctest --test-dir "$build" -L window --output-on-failure

echo "== real AI clients (Claude Code, Codex CLI, Gemini CLI from npm) list what the panel wrote"
python3 tests/clients/run.py --build "$build"
