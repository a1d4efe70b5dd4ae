#!/usr/bin/env python3
"""The connection test against a bare handshake with the same server, in the same run.

  connection_bench.py BUILD_DIR [RUNS]

- `vornmcp-panel test_mcp_connection` for a client whose file names the stand-in tool
  (tests/fixtures/vornmcp, `vornmcp mcp`), twice: with the PATH asked of a login shell (what the
  panel does for every entry without a PATH of its own), and with the entry giving its PATH.
- The reference: a shell one-liner that pipes the same three messages (initialize, the
  initialized notification, tools/list) into the stand-in and waits for it to exit.
Both are whole processes, timed from start to exit, interleaved so that a busy machine weighs on
both alike; medians are printed with their ratio. The stand-in's own start (python3) is in both.
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
STAND_IN = os.path.join(HERE, "..", "tests", "fixtures", "vornmcp")
MESSAGES = [
    {"jsonrpc": "2.0", "id": 1, "method": "initialize",
     "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                "clientInfo": {"name": "bench", "version": "0"}}},
    {"jsonrpc": "2.0", "method": "notifications/initialized"},
    {"jsonrpc": "2.0", "id": 2, "method": "tools/list"},
]


def timed(argv, env):
    start = time.perf_counter()
    finished = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    elapsed = time.perf_counter() - start
    if finished.returncode != 0:
        sys.exit("failed: %s\n%s%s" % (" ".join(argv), finished.stdout.decode(), finished.stderr.decode()))
    return elapsed, finished.stdout.decode()


def write_cursor_file(home, entry):
    folder = os.path.join(home, ".cursor")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "mcp.json"), "w") as out:
        json.dump({"mcpServers": {"vorn": entry}}, out)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    panel = os.path.abspath(os.path.join(build, "bin", "vornmcp-panel"))
    work = tempfile.mkdtemp(prefix="vornmcp-connection-bench-", dir="/tmp")
    try:
        tool = os.path.join(work, "bin", "vornmcp")
        os.makedirs(os.path.dirname(tool))
        shutil.copy2(STAND_IN, tool)
        homes = {"login": os.path.join(work, "login"), "entry": os.path.join(work, "entry")}
        write_cursor_file(homes["login"], {"command": tool, "args": ["mcp"]})
        write_cursor_file(homes["entry"], {"command": "vornmcp", "args": ["mcp"],
                                           "env": {"PATH": os.path.dirname(tool) + ":/usr/bin:/bin"}})
        base = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "SHELL": "/bin/bash"}
        lines = "".join(json.dumps(message) + "\n" for message in MESSAGES)
        bare = ["sh", "-c", 'printf "%s" "$1" | "$2" mcp', "bare", lines, tool]

        figures = {"login": [], "entry": [], "bare": []}
        reported = []
        for _ in range(runs):
            for variant in ("login", "entry"):
                elapsed, out = timed([panel, "test_mcp_connection", '{"editorId":"cursor"}'],
                                     dict(base, HOME=homes[variant]))
                answer = json.loads(out)
                if not answer.get("ok") or answer.get("tools") != 1:
                    sys.exit("the connection test did not succeed: %s" % out)
                figures[variant].append(elapsed)
                reported.append(answer["millis"])
            elapsed, out = timed(bare, dict(base, HOME=work))
            answers = [json.loads(line) for line in out.splitlines() if line.strip()]
            if [answer.get("id") for answer in answers] != [1, 2]:
                sys.exit("the bare handshake did not get two answers: %r" % out)
            figures["bare"].append(elapsed)

        bare_median = statistics.median(figures["bare"]) * 1000
        print("runs: %d of each, interleaved" % runs)
        print("bare handshake (printf | vornmcp mcp):               median %7.1f ms" % bare_median)
        for variant, label in (("login", "login-shell PATH"), ("entry", "PATH from the entry")):
            median = statistics.median(figures[variant]) * 1000
            print("vornmcp-panel test_mcp_connection, %-20s median %7.1f ms   ratio %.2f x bare"
                  % (label + ":", median, median / bare_median))
        print("  the panel's own figure, server start to tools/list answer: median %d ms" % statistics.median(reported))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
