#!/usr/bin/env python3
"""The page's shell operations in the real panel: a table of page calls against their outcomes,
the tool's output reaching the page, launch at login through the page.

    dbus-run-session -- python3 shell_operations_test.py CASE --panel PATH --screenshots DIR
"""

import json
import platform
import sys

from harness import TestFailure, check, run_case, wait_until


def refused(outcome, *words):
    """The call failed: the bridge settles a refusal with its {err} envelope like a command's error."""
    text = outcome.get("rejected") or (outcome.get("resolved") or {}).get("err")
    return isinstance(text, str) and all(word in text for word in words)


def answered(outcome):
    return outcome.get("resolved", {}).get("ok")


def page_calls_meet_the_permission_table(desktop):
    panel = desktop.start_panel(script="shell_operations.js", extra_env={"STANDIN_VERSION": "9.8.7"})
    table = json.loads(panel.page_message("table"))
    machine = {"x86_64": "x86_64", "aarch64": "aarch64", "arm64": "aarch64"}.get(platform.machine(), platform.machine())
    expected = {
        "hostname": lambda o: refused(o, "os|hostname"),
        "other-program": lambda o: refused(o, "/bin/sh"),
        "open-javascript": lambda o: refused(o),
        "open-file": lambda o: refused(o),
        "open-mailto": lambda o: refused(o),
        "open-https": lambda o: "resolved" in o and "err" not in o["resolved"],
        "arch": lambda o: answered(o) == machine,
        "platform": lambda o: answered(o) == "linux",
        "name": lambda o: answered(o) == "Vornmcp",
        "version": lambda o: answered(o) == "1.0.0",
        "title": lambda o: answered(o) == "Vornmcp",
        "inner-size": lambda o: answered(o) is not None and abs(answered(o)["width"] - 860) <= 2
        and abs(answered(o)["height"] - 600) <= 2,
    }
    wrong = {name: table.get(name) for name, meets in expected.items() if not meets(table.get(name, {}))}
    check(not wrong, f"outcomes not as expected: {wrong}")
    # Only the accepted link reached the system's handler; the refused ones went nowhere.
    opened = wait_until("the opened link to be recorded",
                        lambda: desktop.opened_uris.exists() and desktop.opened_uris.read_text().splitlines(), 20)
    check(opened == ["https://example.org/x"], f"links handed to the system: {opened}")

    spawn = json.loads(panel.page_message("spawn"))
    check(isinstance(answered(spawn["spawned"]), int), f"the tool was not spawned: {spawn['spawned']}")
    events = [(d["payload"]["event"], d["payload"]["payload"]) for d in spawn["delivered"]]
    check(("Stdout", "9.8.7") in events, f"the tool's output did not reach the page: {events}")
    check(events and events[-1] == ("Terminated", {"code": 0, "signal": None}), f"no clean exit seen: {events}")

    entry = desktop.home / ".config" / "autostart" / "Vornmcp.desktop"
    on = json.loads(panel.page_message("autostart-on"))
    check("resolved" in on["enable"] and answered(on["enabled"]) is True, f"enabling failed: {on}")
    check(entry.exists(), f"{entry} was not written")
    text = entry.read_text()
    check("[Desktop Entry]" in text and "Exec=" in text, f"the entry is not a desktop entry: {text}")
    off = json.loads(panel.page_message("autostart-off"))
    check("resolved" in off["disable"] and answered(off["enabled"]) is False, f"disabling failed: {off}")
    check(not entry.exists(), f"{entry} is still there")

    frame = json.loads(panel.page_message("frame"))
    print(f"a call from a frame inside the page: {frame}")
    check(panel.process.poll() is None, "the panel ended")


CASES = {case.__name__: case for case in (page_calls_meet_the_permission_table,)}



if __name__ == "__main__":
    sys.exit(run_case(CASES))
