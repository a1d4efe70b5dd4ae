#!/usr/bin/env python3
"""Real-window tests of the panel: the built executable on an X server of the test's own, looked
at from outside and driven through the page test hook.

    dbus-run-session -- python3 window_test.py CASE --panel PATH --screenshots DIR
"""

import base64
import json
import re
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

from harness import SCREEN_HEIGHT, SCREEN_WIDTH, TestFailure, check, run_case, wait_until

ICONS = Path(__file__).resolve().parents[2] / "icons"


def expect_main_window(desktop, panel, screenshot):
    """The window as declared: title, 860 x 600, centred, focused, decorated, at least 680 x 480."""
    window = desktop.main_window(panel)
    check(desktop.x("xdotool", "getwindowname", window).strip() == "Vornmcp", "the title is not Vornmcp")
    ready = json.loads(panel.page_message("ready"))
    geometry = desktop.geometry(window)
    check((geometry["width"], geometry["height"]) == (860, 600), f"window is {geometry}, not 860 x 600")
    centre_x = geometry["x"] + geometry["width"] / 2
    centre_y = geometry["y"] + geometry["height"] / 2
    # The title bar shifts the client area down by its height.
    check(abs(centre_x - SCREEN_WIDTH / 2) <= 2 and abs(centre_y - SCREEN_HEIGHT / 2) <= 40,
          f"window at {geometry} is not centred on {SCREEN_WIDTH} x {SCREEN_HEIGHT}")
    wait_until("the window to have the focus", lambda: desktop.active_window() == window, 20)
    extents = desktop.x("xprop", "-id", window, "_NET_FRAME_EXTENTS")
    check("=" in extents and extents.split("=")[1].split(",")[2].strip() != "0",
          f"no title bar around the window: {extents.strip()}")
    hints = desktop.x("xprop", "-id", window, "WM_NORMAL_HINTS")
    check("program specified minimum size: 680 by 480" in hints, f"minimum size hint missing: {hints}")

    check(ready["href"] == "vornmcp://app/index.html", f"page came from {ready['href']}")
    check(ready["title"] == "Vornmcp" and ready["charset"] == "UTF-8" and ready["lang"] == "zh-CN", f"page {ready}")
    check(ready["sidebarWidth"] == "220px", f"the style sheet did not apply: {ready}")
    check(ready["nav"] == ["控制面板", "账户认证", "编辑器配置", "运行日志"], f"navigation {ready['nav']}")
    desktop.wait_for_paint(window)
    desktop.screenshot(screenshot)

    # Resizable, but not below the minimum.
    desktop.x("xdotool", "windowsize", window, "1000", "700", check_status=True)
    wait_until("the window to grow to 1000 x 700",
               lambda: (desktop.geometry(window)["width"], desktop.geometry(window)["height"]) == (1000, 700), 20)
    desktop.x("xdotool", "windowsize", window, "300", "200", check_status=True)
    time.sleep(1)
    small = desktop.geometry(window)
    check(small["width"] >= 680 and small["height"] >= 480, f"window shrank below 680 x 480: {small}")
    return window


def window_opens_as_declared(desktop):
    panel = desktop.start_panel(script="page_report.js")
    expect_main_window(desktop, panel, "window-main.png")


def hidden_argument_changes_nothing(desktop):
    panel = desktop.start_panel("--hidden", "--no-such-option", "extra", script="page_report.js")
    expect_main_window(desktop, panel, "window-hidden-argument.png")
    check(panel.process.poll() is None, "the panel ended")


def page_calls_reach_the_native_side(desktop):
    panel = desktop.start_panel(script="calls.js", extra_env={"VORNMCP_TEST_CALL_STAMPS": "1"})
    answer = lambda name: json.loads(panel.page_message(name))

    check(json.loads(panel.page_message("href")) == "vornmcp://app/index.html", "not the embedded page")
    # The setup step started the service stand-in beside the executable.
    status = answer("status")["resolved"]["ok"]
    services = wait_until("the service stand-in's report", desktop.service_pids, 20)
    check(status["running"] is True and status["pid"] == services[0], f"status {status}, service {services}")
    check(status["logged_in"] is False, f"status {status}")
    # A refused call settles like a failed one, with the reason as its error text.
    check(answer("unknown") == {"resolved": {"err": "command get_statuS not found", "kind": "refused"}}, "unknown name")
    missing = answer("missing-key").get("resolved", {}).get("err", "")
    check("key" in missing and "save_login" in missing, f"missing argument: {missing}")
    check("rejected" in answer("not-a-call"), "a bare string was taken as a call")
    check(answer("command-error") == {"resolved": {"err": "Unknown editor", "kind": "not-found"}}, "a command's error text")
    check(answer("login") == {"resolved": {"ok": None}}, "save_login")
    after = answer("status-after-login")["resolved"]["ok"]
    check(after["logged_in"] is True and after["app_key_preview"], f"status after login {after}")
    check((desktop.home / ".vorn" / "config.json").exists(), "the login was not saved in the temporary home")
    check(answer("many") == 40, "not every one of 40 overlapping calls was answered")
    check(answer("footer") == "MCP 运行中", "the page's own poll did not show the running service")
    # The page's first poll arrived natively as get_status.
    panel.wait_for_line(r"^call: get_status \d+$")


def links_leave_for_the_browser(desktop):
    panel = desktop.start_panel(script="links.js")
    window = desktop.main_window(panel)
    panel.wait_for_line(r"^page: grid ")
    for name, (x, y) in (("https", (215, 150)), ("mailto", (645, 150)), ("window.open", (215, 450)),
                         ("file", (645, 450))):
        desktop.click(window, x, y)
        panel.wait_for_line(rf'^page: clicked "{name}"$', 20)
    expected = ["https://example.com/docs?q=1", "mailto:help@vorn.dev", "https://example.com/new-window"]
    opened_lines = lambda: desktop.opened_uris.read_text().splitlines() if desktop.opened_uris.exists() else []
    deadline = time.monotonic() + 10
    while len(opened_lines()) < 3 and time.monotonic() < deadline:
        time.sleep(0.1)
    time.sleep(1)
    opened = opened_lines()
    check(opened == expected, f"handed to the browser: {opened}")
    last = [line for line in panel.lines if line.startswith("page: location ")][-1]
    check(last == 'page: location "vornmcp://app/index.html"', f"the view left the page: {last}")


def theme_survives_a_restart(desktop):
    first = desktop.start_panel(script="theme.js")
    opened = json.loads(first.page_message("opened"))
    check(opened["stored"] is None, f"a fresh home had a stored theme: {opened}")
    toggled = json.loads(first.page_message("toggled"))
    check(toggled["theme"] != opened["theme"] and toggled["stored"] == toggled["theme"], f"toggle: {toggled}")
    # Closed right away: the choice must still have reached the disk.
    desktop.x("wmctrl", "-c", "Vornmcp", check_status=True)
    check(first.wait_exit() == 0, "closing did not end the panel with status 0")

    second = desktop.start_panel(script="theme.js")
    reopened = json.loads(second.page_message("opened"))
    check(reopened == {"theme": toggled["theme"], "stored": toggled["theme"]}, f"after a restart: {reopened}")


class SilentServer:
    """A loopback TCP server that takes connections and never answers: a download that hangs."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen()
        self.address = "127.0.0.1:%d" % self.listener.getsockname()[1]
        self.connections = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                self.connections.append(self.listener.accept()[0])
            except OSError:
                return

    def close(self):
        for connection in self.connections:
            connection.close()
        self.listener.close()


def tray_menu_shows_and_quits(desktop):
    server = SilentServer()
    try:
        tray_menu_round(desktop, server)
    finally:
        server.close()


def tray_menu_round(desktop, server):
    # Any well-formed key: the download never gets as far as its check.
    key = "D04ab232742bb4ab3a1368bd4615e4e6d0224ab71a016baf8520a332c9778737"
    panel = desktop.start_panel(script="install.js", extra_env={
        "VORNMCP_DOWNLOAD_HOST": server.address,
        "VORNMCP_RELEASE_PUBKEY": base64.b64encode(bytes.fromhex(key)).decode()})
    window = desktop.main_window(panel)
    panel.page_message("ready")
    item = desktop.tray_item(panel)
    check(desktop.tray_property(item, "Title") == "(<'Vornmcp'>,)", "tray title")
    check(desktop.tray_property(item, "Status") == "(<'Active'>,)", "tray entry not shown")
    icon = re.fullmatch(r"\(<'(.*)'>,\)", desktop.tray_property(item, "IconName")).group(1)
    check(Path(icon).read_bytes() == (ICONS / "tray.png").read_bytes(), f"tray image {icon}")
    menu = desktop.tray_menu(item)
    check([label for _, label in menu] == ["打开控制面板", "退出"], f"tray menu {menu}")
    show, quit_ = menu[0][0], menu[1][0]

    # Hidden behind nothing but minimised: "show" brings it back with the focus.
    desktop.x("xdotool", "windowminimize", window, check_status=True)
    wait_until("the window to be minimised", lambda: not desktop.geometry(window)["viewable"], 20)
    desktop.choose_tray_entry(item, show)
    wait_until("the window to be back", lambda: desktop.geometry(window)["viewable"], 20)
    wait_until("the window to have the focus", lambda: desktop.active_window() == window, 20)

    # Quit while install_cli hangs in its download: the download is abandoned, not waited for.
    panel.page_message("install-called")
    wait_until("install_cli to reach the download host", lambda: server.connections, 30)
    desktop.choose_tray_entry(item, quit_, ends_the_panel=True)
    check(panel.wait_exit(timeout=10) == 0, "quit did not end the panel with status 0")
    check(not any(line.startswith("page: install-answered") for line in panel.lines), "the download was not pending")


def closing_the_window_ends_the_panel(desktop):
    panel = desktop.start_panel(script="page_report.js")
    desktop.main_window(panel)
    panel.page_message("ready")
    services = wait_until("the service stand-in", desktop.service_pids, 20)
    desktop.x("wmctrl", "-c", "Vornmcp", check_status=True)
    check(panel.wait_exit() == 0, f"closing ended the panel with status {panel.process.returncode}")
    # Nothing is stopped at exit: the service outlives the panel.
    time.sleep(0.5)
    check(Path(f"/proc/{services[0]}").exists(), "the service ended with the panel")


CASES = {case.__name__: case for case in (
    window_opens_as_declared, hidden_argument_changes_nothing, page_calls_reach_the_native_side,
    links_leave_for_the_browser, theme_survives_a_restart, tray_menu_shows_and_quits,
    closing_the_window_ends_the_panel)}



if __name__ == "__main__":
    sys.exit(run_case(CASES))
