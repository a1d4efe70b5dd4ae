#!/usr/bin/env python3
"""Start-up benchmark: the panel against the bare reference program, launched in turn on one X
server of the benchmark's own (run it under dbus-run-session).

For each launch:
  start-up  time from just before exec to the page's first get_status call reaching the native
            side (the programs stamp it with CLOCK_MONOTONIC, the clock of time.monotonic_ns)
  memory    sum of the PSS of the UI process and its WebKit child processes, 3 s after that
  CPU       user + system seconds of the same processes until then
Then one launch each runs 1000 sequential calls: with one call at a time, the gap between two
arrivals on the native side is one full page -> native -> page round trip.

Figures are medians; each is printed beside the reference's and as a ratio.

    startup_bench.py --panel PATH --reference PATH [--launches N]
                     [--panel-env KEY=VALUE]... [--reference-env KEY=VALUE]...
"""

import argparse
import os
import re
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "window"))
from harness import Desktop, kill_pid, stop  # noqa: E402

HERE = Path(__file__).resolve().parent
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def children(pid):
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry.name))
    return found


def web_processes(pid):
    """The UI process and its WebKit children (the service the panel starts is another program)."""
    found = [pid]
    for child in children(pid):
        try:
            if Path(f"/proc/{child}/comm").read_text().startswith("WebKit"):
                found.append(child)
        except OSError:
            pass
    return found


def pss_kib(pid):
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        if line.startswith("Pss:"):
            return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def env_pairs(pairs):
    # The panel's test build stamps calls only when asked; the reference always does.
    return {"VORNMCP_TEST_CALL_STAMPS": "1", **dict(pair.split("=", 1) for pair in pairs or [])}


def launch(desktop, executable, env):
    started = time.monotonic_ns()
    program = desktop.start_program(executable, extra_env=env)
    stamp = int(program.wait_for_line(r"^call: get_status (\d+)$").group(1))
    time.sleep(max(0.0, (stamp + 3_000_000_000 - time.monotonic_ns()) / 1e9))
    processes = web_processes(program.pid)
    figures = {
        "startup_ms": (stamp - started) / 1e6,
        "pss_mib": sum(pss_kib(pid) for pid in processes) / 1024,
        "cpu_s": sum(cpu_seconds(pid) for pid in processes),
        "processes": len(processes),
    }
    finish(desktop, program, processes)
    return figures


def finish(desktop, program, processes):
    stop(program.process)
    deadline = time.monotonic() + 10
    while any(Path(f"/proc/{pid}").exists() for pid in processes[1:]) and time.monotonic() < deadline:
        time.sleep(0.1)
    for pid in desktop.service_pids():
        kill_pid(pid)
    time.sleep(0.5)


def round_trip(desktop, executable, env):
    program = desktop.start_program(executable, script=HERE / "round_trip.js", extra_env=env)
    page_ms = float(program.wait_for_line(r"^page: round-trip-done (\S+)$", timeout=180).group(1))
    lines = program.lines
    first = next(i for i, line in enumerate(lines) if line.startswith("page: round-trip-start"))
    stamps = [int(line.split()[2]) for line in lines[first:] if line.startswith("call: get_status ")]
    finish(desktop, program, web_processes(program.pid))
    gaps = sorted((b - a) / 1e6 for a, b in zip(stamps, stamps[1:]))
    return {
        "calls": len(stamps),
        "p50_ms": gaps[len(gaps) // 2],
        "p99_ms": gaps[min(len(gaps) - 1, int(len(gaps) * 0.99))],
        "page_mean_ms": page_ms / 1000,
    }


def row(label, panel, reference, unit):
    ratio = panel / reference if reference else float("nan")
    print(f"  {label:<44} panel {panel:9.2f} {unit:<4} reference {reference:9.2f} {unit:<4} ratio {ratio:5.2f}x")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--panel", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--launches", type=int, default=5)
    parser.add_argument("--panel-env", action="append")
    parser.add_argument("--reference-env", action="append")
    options = parser.parse_args()
    panel_env, reference_env = env_pairs(options.panel_env), env_pairs(options.reference_env)
    if options.panel_env or options.reference_env:
        print(f"  settings: panel {options.panel_env or 'defaults'}, reference {options.reference_env or 'defaults'}")

    with Desktop(options.panel, "/tmp") as desktop:
        panel_exe = desktop.app / "vornmcp_desktop"
        programs = {"panel": (panel_exe, panel_env), "reference": (Path(options.reference), reference_env)}
        # One launch each first: it creates the web engine's data folders in the home.
        for executable, env in programs.values():
            launch(desktop, executable, env)
        runs = {"panel": [], "reference": []}
        for index in range(options.launches):
            order = ["panel", "reference"] if index % 2 == 0 else ["reference", "panel"]
            for name in order:
                runs[name].append(launch(desktop, *programs[name]))
        trips = {name: round_trip(desktop, *programs[name]) for name in programs}

    median = lambda name, key: statistics.median(run[key] for run in runs[name])
    print(f"  {options.launches} launches each, alternating; medians")
    for name in runs:
        print(f"  {name:<9} start-up ms: " + " ".join(f"{run['startup_ms']:.0f}" for run in runs[name]) +
              "; PSS MiB: " + " ".join(f"{run['pss_mib']:.0f}" for run in runs[name]))
    row("start-up: exec to first get_status", median("panel", "startup_ms"), median("reference", "startup_ms"), "ms")
    row("memory: PSS of UI + WebKit processes, 3 s on", median("panel", "pss_mib"), median("reference", "pss_mib"), "MiB")
    row("CPU seconds until then", median("panel", "cpu_s"), median("reference", "cpu_s"), "s")
    print(f"  round trip, {trips['panel']['calls']} sequential calls (gaps between native arrivals):")
    row("round trip p50", trips["panel"]["p50_ms"], trips["reference"]["p50_ms"], "ms")
    row("round trip p99", trips["panel"]["p99_ms"], trips["reference"]["p99_ms"], "ms")
    row("round trip mean, timed in the page", trips["panel"]["page_mean_ms"], trips["reference"]["page_mean_ms"], "ms")
    print(f"  targets: start-up and memory within 1.15x of the reference; round trip p50 under 1 ms "
          f"(panel p50 {trips['panel']['p50_ms']:.3f} ms)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
