#!/usr/bin/env bash
# Benchmarks; every figure is printed beside a reference measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
if [ -x "$build/bin/micro_bench" ]; then
  echo "== function benchmarks"
  "$build/bin/micro_bench"
fi

echo "== service: log tail against tail -n 200 on a 1 GiB log, peak memory, get_status"
python3 bench/service_bench.py "$build"

echo "== client files: configure_editor and detect_editors at 1 KB, 1 MB and 20 MB against cp and cat"
python3 bench/editor_bench.py "$build"

echo "== downloads: start-up without libarchive linked, install_skill and install_cli against curl and tar"
python3 bench/download_bench.py "$build"

echo "== connection test: vornmcp-panel test_mcp_connection against a bare handshake with the stand-in"
python3 bench/connection_bench.py "$build"

echo "== start-up, memory and round trip: the panel against a bare GTK + WebKitGTK window"
# Figures come from the panel's test-hook build (it stamps calls); vornmcp_desktop is the same code.
dbus-run-session -- python3 bench/startup/startup_bench.py --launches 5 \
  --panel "$build/bin/vornmcp_desktop_test" --reference "$build/bin/startup_reference"

echo "== log view: following a log that grows by 10 MB a second, against the same view on an idle log"
dbus-run-session -- python3 bench/log_follow/log_follow_bench.py --panel "$build/bin/vornmcp_desktop_test"
