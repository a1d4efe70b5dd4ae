"""A desktop of the tests' own for the real panel: Xvfb, a window manager, a temporary home, the
panel (the test-hook build, copied with the stand-in tool into a folder of its own) and the
outside tools that look at it (xdotool, xwininfo, xprop, wmctrl, gdbus, ImageMagick's import).

Every process started here is stopped by its pid. Run the tests under `dbus-run-session` so the
panel's tray entry lands on a bus of the test's own."""

import argparse
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

SCREEN_WIDTH, SCREEN_HEIGHT = 1280, 1024
HERE = Path(__file__).resolve().parent
STAND_IN = HERE.parent / "fixtures" / "vornmcp"

# Start-up on a busy shared machine can take a while; nothing here waits longer than it must.
SLOW = 90


class TestFailure(AssertionError):
    pass


class Skip(Exception):
    """The case cannot run on this machine; the reason is printed and CTest counts it skipped."""


SKIPPED = 77


def check(condition, message):
    if not condition:
        raise TestFailure(message)


def wait_until(what, probe, timeout=SLOW, interval=0.1):
    """Polls `probe` until it answers something true, and answers that."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TestFailure(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def stop(process, timeout=10):
    """Ends a process we started: SIGTERM, then SIGKILL."""
    if process is None or process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def kill_pid(pid):
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass


class Panel:
    """One run of the panel; its standard output is read line by line on a thread."""

    def __init__(self, process, stderr_path):
        self.process = process
        self.pid = process.pid
        self.stderr_path = stderr_path
        self.lines = []
        self._fresh = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            self.lines.append(line)
            self._fresh.put(line)

    def wait_for_line(self, pattern, timeout=SLOW):
        """The first output line (old or new) matching `pattern`, as a match."""
        regex = re.compile(pattern)
        seen = 0
        deadline = time.monotonic() + timeout
        while True:
            for line in self.lines[seen:]:
                found = regex.search(line)
                if found:
                    return found
            seen = len(self.lines)
            if self.process.poll() is not None and seen == len(self.lines):
                raise TestFailure(f"the panel ended (status {self.process.returncode}) before printing /{pattern}/;"
                                  f" stderr:\n{self.stderr()}")
            left = deadline - time.monotonic()
            if left <= 0:
                raise TestFailure(f"timed out waiting for /{pattern}/; output so far: {self.lines[-20:]}")
            try:
                self._fresh.get(timeout=min(left, 0.5))
            except queue.Empty:
                pass

    def page_message(self, name, timeout=SLOW):
        """The value of the page's "<name> <value>" report."""
        return self.wait_for_line(rf"^page: {re.escape(name)} (.*)$", timeout).group(1)

    def wait_exit(self, timeout=30):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TestFailure(f"the panel still runs {timeout} s later")

    def stderr(self):
        return Path(self.stderr_path).read_text(errors="replace") if Path(self.stderr_path).exists() else ""


class Desktop:
    def __init__(self, panel_executable, screenshots):
        self.panel_executable = Path(panel_executable)
        self.screenshots = Path(screenshots)
        self.processes = []
        self.panels = []
        self.root = Path(tempfile.mkdtemp(prefix="vornmcp-window-"))
        self.home = self.root / "home"
        self.runtime = self.root / "run"
        self.app = self.root / "app"
        self.home.mkdir()
        self.runtime.mkdir(mode=0o700)
        (self.app / "binaries").mkdir(parents=True)
        # A copy far from the build tree: the page can only come from inside the executable.
        shutil.copy2(self.panel_executable, self.app / "vornmcp_desktop")
        shutil.copy2(STAND_IN, self.app / "binaries" / "vornmcp")
        self.service_report = self.root / "service-report"
        self.opened_uris = self.root / "opened-uris"
        self.display = None

    # -- the X server and the window manager

    def __enter__(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24", "-nolisten", "tcp", "-noreset"],
                                pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(xvfb)
        os.close(write_end)
        with os.fdopen(read_end) as reader:
            number = reader.readline().strip()
        check(number.isdigit(), "Xvfb did not report its display")
        self.display = ":" + number
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        self.processes.append(wm)
        wait_until("the window manager", lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.x("xprop", "-root"), 20)
        return self

    def __exit__(self, *error):
        for panel in self.panels:
            stop(panel.process)
        for pid in self.service_pids():
            kill_pid(pid)
        for process in reversed(self.processes):
            stop(process)
        shutil.rmtree(self.root, ignore_errors=True)
        return False

    def env(self, extra=None):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.home),
            "XDG_RUNTIME_DIR": str(self.runtime),
            "DISPLAY": self.display or "",
            "LANG": "C.UTF-8",
            # The page's own loads reach for the download hosts; nothing here may leave the machine.
            "VORNMCP_DOWNLOAD_HOST": "127.0.0.1:1",
            "VORNMCP_GITHUB_HOST": "127.0.0.1:1",
            "VORNMCP_GITEE_HOST": "127.0.0.1:1",
        }
        if "DBUS_SESSION_BUS_ADDRESS" in os.environ:
            env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        env.update(extra or {})
        return env

    def x(self, *command, check_status=False):
        """Runs an X tool against our display; its standard output."""
        done = subprocess.run(command, env=self.env(), capture_output=True, text=True, timeout=30)
        if check_status and done.returncode != 0:
            raise TestFailure(f"{' '.join(command)} failed: {done.stderr.strip()}")
        return done.stdout

    # -- the panel

    def start_panel(self, *arguments, script=None, extra_env=None):
        return self.start_program(self.app / "vornmcp_desktop", *arguments, script=script, extra_env=extra_env)

    def start_program(self, executable, *arguments, script=None, extra_env=None):
        """Starts the panel (or another program taking the same hook variables) with its output read."""
        env = {
            "STANDIN_REPORT": str(self.service_report),
            "VORNMCP_TEST_OPENED_URIS": str(self.opened_uris),
        }
        if script is not None:
            env["VORNMCP_TEST_SCRIPT"] = str(script if Path(script).is_absolute() else HERE / "scripts" / script)
        env.update(extra_env or {})
        stderr_path = self.root / f"panel-{len(self.panels)}.stderr"
        with open(stderr_path, "wb") as stderr:
            process = subprocess.Popen([str(executable), *arguments], env=self.env(env),
                                       stdout=subprocess.PIPE, stderr=stderr)
        panel = Panel(process, stderr_path)
        self.panels.append(panel)
        return panel

    def main_window(self, panel):
        """The id of the panel's visible top-level window named "Vornmcp"."""
        def find():
            ids = self.x("xdotool", "search", "--onlyvisible", "--name", "^Vornmcp$").split()
            mine = [w for w in ids if self.x("xdotool", "getwindowpid", w).strip() == str(panel.pid)]
            return mine[0] if len(mine) == 1 else None
        return wait_until("the panel's window", find)

    def geometry(self, window):
        info = self.x("xwininfo", "-id", window, check_status=True)
        number = lambda label: int(re.search(rf"{label}:\s+(-?\d+)", info).group(1))
        return {"x": number("Absolute upper-left X"), "y": number("Absolute upper-left Y"),
                "width": number("Width"), "height": number("Height"),
                "viewable": "IsViewable" in info}

    def active_window(self):
        return self.x("xdotool", "getactivewindow").strip()

    def click(self, window, x, y):
        """A real pointer click at (x, y) inside the window."""
        self.x("xdotool", "mousemove", "--window", window, str(x), str(y), check_status=True)
        self.x("xdotool", "click", "1", check_status=True)

    def wait_for_paint(self, window):
        """Waits until the page shows in the window: its top-left corner is no longer one flat colour."""
        def painted():
            spread = self.x("import", "-window", window, "-crop", "200x200+0+0", "-format", "%[standard-deviation]",
                            "info:")
            return spread.strip() and float(spread.split()[0]) > 1000
        wait_until("the page to be painted", painted, interval=0.3)

    def screenshot(self, name):
        self.screenshots.mkdir(parents=True, exist_ok=True)
        path = self.screenshots / name
        self.x("import", "-window", "root", str(path), check_status=True)
        check(path.exists() and path.stat().st_size > 0, f"no screenshot at {path}")
        return path

    def service_pids(self):
        if not self.service_report.exists():
            return []
        return [int(line[4:]) for line in self.service_report.read_text().splitlines() if line.startswith("pid=")]

    # -- the session bus, where the tray entry lives

    def gdbus(self, *arguments):
        done = subprocess.run(["gdbus", "call", "--session", *arguments], env=self.env(), capture_output=True,
                              text=True, timeout=30)
        if done.returncode != 0:
            raise TestFailure(f"gdbus call {' '.join(arguments)} failed: {done.stderr.strip()}")
        return done.stdout.strip()

    def tray_item(self, panel):
        """(bus name, object path) of the panel's StatusNotifierItem."""
        def find():
            names = re.findall(r"'(:[0-9.]+)'", self.gdbus("--dest", "org.freedesktop.DBus", "--object-path",
                                                          "/org/freedesktop/DBus", "--method",
                                                          "org.freedesktop.DBus.ListNames"))
            for name in names:
                try:
                    pid = self.gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                                     "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name)
                except TestFailure:
                    continue
                if pid != f"(uint32 {panel.pid},)":
                    continue
                done = subprocess.run(["gdbus", "introspect", "--session", "--dest", name, "--object-path",
                                       "/org/ayatana/NotificationItem"], env=self.env(), capture_output=True,
                                      text=True, timeout=10)
                children = [node for node in re.findall(r"node (\S+) \{", done.stdout) if not node.startswith("/")]
                if done.returncode == 0 and children:
                    return name, f"/org/ayatana/NotificationItem/{children[0]}"
            return None
        return wait_until("the panel's tray entry on the session bus", find, interval=0.5)

    def tray_property(self, item, name):
        bus, path = item
        return self.gdbus("--dest", bus, "--object-path", path, "--method", "org.freedesktop.DBus.Properties.Get",
                          "org.kde.StatusNotifierItem", name)

    def tray_menu(self, item):
        """[(id, label)] of the tray menu, in menu order."""
        bus, path = item
        layout = self.gdbus("--dest", bus, "--object-path", path + "/Menu", "--method",
                            "com.canonical.dbusmenu.GetLayout", "0", "@i -1", "@as []")
        return [(int(entry_id), label) for entry_id, label in
                re.findall(r"<\((\d+), \{[^}]*'label': <'([^']*)'>", layout)]

    def choose_tray_entry(self, item, entry_id, ends_the_panel=False):
        bus, path = item
        try:
            self.gdbus("--dest", bus, "--object-path", path + "/Menu", "--method", "com.canonical.dbusmenu.Event",
                       str(entry_id), "clicked", "<int32 0>", "0")
        except TestFailure as failure:
            # A panel that quits may be gone before its answer is sent.
            if not (ends_the_panel and "NoReply" in str(failure)):
                raise


def run_case(cases, desktop_type=None, prefix="window"):
    """The command line of a test file: runs the named case on a desktop of its own and answers the
    exit status (0 passed, 1 failed, SKIPPED)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(cases))
    parser.add_argument("--panel", required=True)
    parser.add_argument("--screenshots", required=True)
    options = parser.parse_args()
    with (desktop_type or Desktop)(options.panel, options.screenshots) as desktop:
        try:
            cases[options.case](desktop)
        except Skip as reason:
            print(f"skipped {options.case}: {reason}")
            return SKIPPED
        except TestFailure as failure:
            print(f"FAILED {options.case}: {failure}", file=sys.stderr)
            for index, panel in enumerate(desktop.panels):
                print(f"-- panel {index} stderr:\n{panel.stderr()}", file=sys.stderr)
            desktop.screenshot(f"{prefix}-failed-{options.case}.png")
            return 1
    print(f"passed {options.case}")
    return 0
