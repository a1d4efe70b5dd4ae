#!/usr/bin/env python3
"""The log view following the service log in the real window: lines appended, a rotated log and a
search, and a writer of 10 MB a second that must leave the window answering the pointer. The page
reports what it shows (scripts/views_probe.js and scripts/log_probe.js); the test types and moves
the pointer through the X server as a person would.

    dbus-run-session -- python3 log_window_test.py CASE --panel PATH --screenshots DIR
"""

import json
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
from harness import HERE, SLOW, TestFailure, check, run_case, stop, wait_until
from views_test import PYTHON, REST, ViewsDesktop, control, go_to, wait_for_state

LOG_PREFIX = "page: log "


class LogDesktop(ViewsDesktop):
    def start(self, name, extra_env=None):
        script = self.root / f"probe-{name}.js"
        script.write_text((HERE / "scripts" / "views_probe.js").read_text() + "\n" +
                          (HERE / "scripts" / "log_probe.js").read_text())
        return super().start(name, extra_env=extra_env, script=script)


def log_reports(panel):
    return [json.loads(line[len(LOG_PREFIX):]) for line in list(panel.lines) if line.startswith(LOG_PREFIX)]


def wait_for_log(panel, what, predicate, timeout=SLOW):
    def probe():
        if panel.process.poll() is not None:
            raise TestFailure(f"the panel ended (status {panel.process.returncode}) waiting for {what}:\n"
                              f"{panel.stderr()}")
        reported = log_reports(panel)
        return reported[-1] if reported and predicate(reported[-1]) else None
    try:
        return wait_until(what, probe, timeout, interval=0.05)
    except TestFailure as failure:
        reported = log_reports(panel)
        raise TestFailure(f"{failure}; the log view last showed: {reported[-1] if reported else None}")


def line(n):
    return f"2025-03-01 10:00:{n % 60:02d} INFO serve: request {n:04d} handled"


def append(log, numbers):
    with open(log, "a") as out:
        out.write("".join(line(n) + "\n" for n in numbers))


def the_log_view_follows_the_log_and_marks_a_search(desktop):
    log = desktop.home / ".vorn" / "logs" / "stdout.log"
    log.parent.mkdir(parents=True)
    append(log, range(1, 251))
    panel, window = desktop.start("follow")
    go_to(desktop, panel, window, "运行日志")
    wait_for_log(panel, "the tail", lambda r: r["lastLine"] == line(250) and r["lines"] == 200)

    # Appended lines show without reopening the view or pressing 刷新, and the view stays at its end.
    append(log, range(251, 256))
    wait_for_log(panel, "the appended lines", lambda r: r["lastLine"] == line(255) and r["lines"] == 200)
    shown = wait_for_state(panel, "the log at its end",
                           lambda s: s["log"]["top"] + s["log"]["view"] >= s["log"]["height"] - 8)
    check(not any("jump-latest" in c["cls"].split() for c in shown["controls"]), "跳到最新 shows at the end")

    # Rotation: the log is renamed away and the service starts a new one.
    log.rename(log.with_name("stdout.log.1"))
    append(log, range(1000, 1003))
    wait_for_log(panel, "the new log after rotation", lambda r: r["lastLine"] == line(1002) and r["lines"] == 3)
    append(log.with_name("stdout.log.1"), range(2000, 2001))
    append(log, range(1003, 1004))
    wait_for_log(panel, "the new log's next line", lambda r: r["lastLine"] == line(1003) and r["lines"] == 4)

    # A search typed in the field marks its matches.
    state = wait_for_state(panel, "the search field", lambda s: control(s, "搜索日志", "log-search-input"))
    desktop.press(window, control(state, "搜索日志", "log-search-input"))
    desktop.type_text(window, "REQUEST 100")
    # Typed key by key: the marks settle once the last key is in.
    marks = ["request 100"] * 4
    wait_for_log(panel, "the marks", lambda r: r["marks"] == marks and r["count"] == "4 处匹配")
    # A line that arrives while searching is marked too.
    append(log, range(1004, 1005))
    wait_for_log(panel, "the new line marked", lambda r: r["marks"] == marks + ["request 100"]
                 and r["count"] == "5 处匹配" and r["lastLine"] == line(1004))

    for theme in ("theme-light", "theme-dark"):
        state = wait_for_state(panel, theme, lambda s: theme in s["theme"].split())
        desktop.shot(panel, window, f"{theme[6:]}-log-search")
        if theme == "theme-light":
            desktop.press(window, control(state, "", "theme-toggle"))

    # 打开日志文件夹 hands the folder to the desktop (recorded by the test build instead of opened).
    state = wait_for_state(panel, "the folder button", lambda s: control(s, "打开日志文件夹", "folder-btn"))
    desktop.press(window, control(state, "打开日志文件夹", "folder-btn"))
    wait_until("the folder handed to the desktop",
               lambda: desktop.opened_uris.exists() and desktop.opened_uris.read_text().splitlines(), 20)
    opened = desktop.opened_uris.read_text().splitlines()
    check(opened == [f"file://{log.parent}"], f"opened {opened}")


# A writer of about 10 MB a second: 100-byte lines in chunks of 100 kB every 10 ms.
FAST_WRITER = r"""
import sys, time
line = b"x" * 80 + b" INFO serve: flood\n"
chunk = line * (100_000 // len(line))
n = 0
with open(sys.argv[1], "ab", buffering=0) as out:
    next_at = time.monotonic()
    while True:
        out.write(chunk)
        n += 1
        out.write(b"flood %d\n" % n)
        next_at += 0.01
        time.sleep(max(0, next_at - time.monotonic()))
"""


def a_fast_writer_leaves_the_window_answering(desktop):
    log = desktop.home / ".vorn" / "logs" / "stdout.log"
    log.parent.mkdir(parents=True)
    append(log, range(1, 10))
    panel, window = desktop.start("flood")
    state = go_to(desktop, panel, window, "运行日志")
    wait_for_log(panel, "the tail", lambda r: r["lastLine"] == line(9))

    writer = subprocess.Popen([PYTHON, "-c", FAST_WRITER, str(log)])
    desktop.processes.append(writer)
    try:
        started = time.monotonic()
        # The view keeps following: the writer's counter keeps rising on the page.
        first = wait_for_log(panel, "the flood on the page", lambda r: r["lastLine"].startswith("flood "))
        # The pointer over one sidebar entry, then another, round after round: each hover has to show.
        items = [c for c in state["controls"] if "nav-item" in c["cls"].split()]
        check(len(items) >= 2, f"sidebar entries {items}")
        rounds = 0
        while time.monotonic() - started < 8:
            for item in items[:2]:
                desktop.x("xdotool", "mousemove", "--window", window, str(item["at"]["x"]), str(item["at"]["y"]),
                          check_status=True)
                # Far past a free page's frame or two; a window stalled by the flood never gets there.
                wait_for_log(panel, f"the hover on {item['text']} while the log floods",
                             lambda r: r["hovered"] == item["text"], timeout=10)
                rounds += 1
        check(rounds >= 4, f"only {rounds} hovers in the time given")
        later = wait_for_log(panel, "the flood to go on", lambda r: flood_number(r) > flood_number(first) + 100)
        check(writer.poll() is None, "the writer stopped")
        written = log.stat().st_size
        check(written > 30_000_000, f"the writer wrote only {written} bytes")
        check(later["lines"] == 200, f"the view shows {later['lines']} lines")
    finally:
        stop(writer)
    desktop.x("xdotool", "mousemove", "--window", window, str(REST[0]), str(REST[1]), check_status=True)


def flood_number(report):
    text = report["lastLine"]
    return int(text.split()[1]) if text.startswith("flood ") else -1


CASES = {case.__name__: case for case in (
    the_log_view_follows_the_log_and_marks_a_search, a_fast_writer_leaves_the_window_answering)}

if __name__ == "__main__":
    sys.exit(run_case(CASES, LogDesktop, "log"))
