#!/usr/bin/env bash
# Every test layer, in order of speed. Stops at the first failing layer.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== C++ unit tests"
ctest --preset unit

echo "== C++ unit tests under AddressSanitizer + UndefinedBehaviorSanitizer"
[ -f build-asan/build.ninja ] || cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize

echo "== C++ unit tests under ThreadSanitizer"
[ -f build-tsan/build.ninja ] || cmake --preset tsan
cmake --build --preset tsan
ctest --preset tsan

echo "== page tests (Vitest, fake native side)"
(cd ui && npm test)

echo "== built page in Debian's Chromium (Playwright, fake native side)"
node --test tests/e2e/

echo "== real window (the panel on Xvfb with the page test hook)"
ctest --preset window

echo "== real AI clients (Claude Code, Codex CLI, Gemini CLI from npm) list what the panel wrote"
python3 tests/clients/run.py --build build

echo "== the Debian package (tests/package/)"
tests/package/run.sh
