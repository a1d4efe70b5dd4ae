#!/usr/bin/env python3
"""The log view following a log that grows by 10 MB a second, against the same view on an idle log,
in one run on an X server of the benchmark's own (run it under dbus-run-session).

Each launch opens the panel's log view on a 200-line log, waits 2 s, then for SECONDS seconds
either leaves the log alone (the reference) or lets a writer append 10 MB a second to it, in lines
of 100 bytes or of 4 KiB (the tail then fills the 1 MiB the panel reads). Sampled every 0.25 s:

  memory    PSS of the UI process and its WebKit child processes (peak, and at the end)
  CPU       user + system seconds of those processes over the SECONDS seconds
  reads     get_log_content calls that reached the native side, per second

    log_follow_bench.py --panel PATH [--seconds N]
"""

import argparse
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "window"))
from harness import Desktop, stop  # noqa: E402
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "startup"))
from startup_bench import cpu_seconds, finish, pss_kib, web_processes  # noqa: E402

HERE = Path(__file__).resolve().parent
PYTHON = "/usr/bin/python3" if Path("/usr/bin/python3").exists() else sys.executable

WRITER = r"""
import sys, time
line_bytes, rate = int(sys.argv[2]), 10_000_000
line = b"x" * (line_bytes - 1) + b"\n"
chunk = line * max(1, 100_000 // line_bytes)
with open(sys.argv[1], "ab", buffering=0) as out:
    next_at = time.monotonic()
    while True:
        out.write(chunk)
        next_at += len(chunk) / rate
        time.sleep(max(0, next_at - time.monotonic()))
"""


def measure(desktop, executable, line_bytes, seconds):
    log = desktop.home / ".vorn" / "logs" / "stdout.log"
    log.parent.mkdir(parents=True, exist_ok=True)
    log.write_text("".join(f"2025-03-01 10:00:00 INFO serve: request {n} handled\n" for n in range(200)))
    panel = desktop.start_program(executable, script=HERE / "open_log_view.js",
                                  extra_env={"VORNMCP_TEST_CALL_STAMPS": "1"})
    panel.wait_for_line(r"^page: log-open$", timeout=120)
    time.sleep(2)
    processes = web_processes(panel.pid)
    reads_before = sum(1 for line in list(panel.lines) if line.startswith("call: get_log_content "))
    cpu_before = sum(cpu_seconds(pid) for pid in processes)
    writer = subprocess.Popen([PYTHON, "-c", WRITER, str(log), str(line_bytes)]) if line_bytes else None
    if writer:
        desktop.processes.append(writer)
    samples = []
    end = time.monotonic() + seconds
    try:
        while time.monotonic() < end:
            samples.append(sum(pss_kib(pid) for pid in processes) / 1024)
            time.sleep(0.25)
    finally:
        stop(writer)
    figures = {
        "peak_mib": max(samples),
        "end_mib": samples[-1],
        "cpu_s": sum(cpu_seconds(pid) for pid in processes) - cpu_before,
        "reads_per_s": (sum(1 for line in list(panel.lines) if line.startswith("call: get_log_content "))
                        - reads_before) / seconds,
        "log_mib": log.stat().st_size / 2**20,
    }
    finish(desktop, panel, processes)
    log.unlink()
    return figures


def row(label, flood, idle, unit):
    ratio = f"{flood / idle:5.2f}x" if idle else "    -"
    print(f"  {label:<34} flood {flood:8.2f} {unit:<4} idle log {idle:8.2f} {unit:<4} ratio {ratio}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--panel", required=True)
    parser.add_argument("--seconds", type=float, default=10)
    options = parser.parse_args()
    with Desktop(options.panel, "/tmp") as desktop:
        executable = desktop.app / "vornmcp_desktop"
        measure(desktop, executable, 0, 2)  # creates the web engine's folders in the home
        idle = measure(desktop, executable, 0, options.seconds)
        floods = {size: measure(desktop, executable, size, options.seconds) for size in (100, 4096)}
    for size, flood in floods.items():
        print(f"  10 MB/s in {size}-byte lines for {options.seconds:.0f} s ({flood['log_mib']:.0f} MiB written),"
              f" against the idle log:")
        row("PSS of UI + WebKit, peak", flood["peak_mib"], idle["peak_mib"], "MiB")
        row("PSS of UI + WebKit, at the end", flood["end_mib"], idle["end_mib"], "MiB")
        row("CPU seconds of those processes", flood["cpu_s"], idle["cpu_s"], "s")
        row("log reads per second", flood["reads_per_s"], idle["reads_per_s"], "/s")


if __name__ == "__main__":
    main()
