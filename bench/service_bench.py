#!/usr/bin/env python3
"""Whole-process figures for the service commands, each beside a reference from the same run.

  service_bench.py BUILD_DIR

- `vornmcp-panel get_log_content` on a real 1 GiB log against `tail -n 200` of the same file, and
  the panel's start-up alone (`--list`), which runs no command.
- The panel's peak memory for that call on a 1 MiB and on the 1 GiB log.
- get_status per call (micro_bench) against a plain read of the two files it reads.
The 1 GiB log is made in /tmp at the start and removed at the end.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

RUNS = 40


def make_log(path, size):
    line = b"2025-06-11T08:00:00Z INFO mcp: request handled in 3 ms, session 4f1c2a\n"
    block = line * (4 * 1024 * 1024 // len(line))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        written = 0
        while written + len(block) <= size:
            out.write(block)
            written += len(block)
        tail = b"".join(b"tail line %d\n" % i for i in range(300))
        out.write(line * ((size - written - len(tail)) // len(line)))
        out.write(tail)


def run(argv, env):
    """Wall time in seconds and peak resident size in KiB of one run; its output is dropped."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    child.stderr.close()
    if status != 0:
        sys.exit("failed: %s" % " ".join(argv))
    return elapsed, usage.ru_maxrss


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    panel = os.path.join(build, "bin", "vornmcp-panel")
    micro = os.path.join(build, "bin", "micro_bench")
    work = tempfile.mkdtemp(prefix="vornmcp-service-bench-", dir="/tmp")
    try:
        homes = {"1 MiB": os.path.join(work, "small"), "1 GiB": os.path.join(work, "large")}
        make_log(os.path.join(homes["1 MiB"], ".vorn/logs/stdout.log"), 1 << 20)
        make_log(os.path.join(homes["1 GiB"], ".vorn/logs/stdout.log"), 1 << 30)
        large_log = os.path.join(homes["1 GiB"], ".vorn/logs/stdout.log")

        # The answer must be the same 200 lines tail prints.
        env = dict(os.environ, HOME=homes["1 GiB"])
        answer = json.loads(subprocess.run([panel, "get_log_content"], env=env, capture_output=True, check=True).stdout)
        tail = subprocess.run(["tail", "-n", "200", large_log], capture_output=True, check=True).stdout.decode()
        if answer + "\n" != tail:
            sys.exit("get_log_content and tail -n 200 disagree")

        panel_times, start_times, tail_times = [], [], []
        for _ in range(RUNS):  # interleaved, so all see the same machine load
            panel_times.append(run([panel, "get_log_content"], env)[0])
            start_times.append(run([panel, "--list"], env)[0])
            tail_times.append(run(["tail", "-n", "200", large_log], env)[0])
        p, s, t = median(panel_times), median(start_times), median(tail_times)
        print("get_log_content, 1 GiB log, whole process: %.2f ms; tail -n 200: %.2f ms; ratio %.2fx (target <= 1.5x)"
              % (p * 1e3, t * 1e3, p / t))
        print("  of which the panel's start-up (vornmcp-panel --list, no command run): %.2f ms = %.2fx tail"
              % (s * 1e3, s / t))

        peaks = {}
        for name, home in homes.items():
            peaks[name] = max(run([panel, "get_log_content"], dict(os.environ, HOME=home))[1] for _ in range(5))
        print("get_log_content peak memory: %.1f MiB on 1 MiB log, %.1f MiB on 1 GiB log; difference %.1f MiB (target: within 8 MiB)"
              % (peaks["1 MiB"] / 1024, peaks["1 GiB"] / 1024, (peaks["1 GiB"] - peaks["1 MiB"]) / 1024))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if os.access(micro, os.X_OK):
        out = subprocess.run([micro, "--benchmark_filter=^(GetStatus|ReadStatusFiles|ReadLogTail/.*|PreadTailBytes)$",
                              "--benchmark_format=json", "--benchmark_repetitions=5",
                              "--benchmark_report_aggregates_only=true"],
                             capture_output=True, check=True).stdout
        times = {b["run_name"]: b["cpu_time"] for b in json.loads(out)["benchmarks"] if b.get("aggregate_name") == "median"}
        status, files = times["GetStatus"], times["ReadStatusFiles"]
        print("get_status per call: %.1f us CPU; reading serve.pid and config.json: %.1f us; ratio %.2fx (target <= 3x)"
              % (status / 1e3, files / 1e3, status / files))
        small = times["ReadLogTail/0"]
        large = [v for k, v in times.items() if k.startswith("ReadLogTail/") and k != "ReadLogTail/0"][0]
        pread = times["PreadTailBytes"]
        print("read_log_tail in process: %.1f us on 1 MiB, %.1f us on 1 GiB (ratio %.2fx); one pread of the tail's bytes: %.1f us (ratio %.2fx)"
              % (small / 1e3, large / 1e3, large / small, pread / 1e3, large / pread))


if __name__ == "__main__":
    main()
