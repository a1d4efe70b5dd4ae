#!/usr/bin/env python3
"""The Debian package as a user gets it: what it holds, what Debian's checkers say of it, and the
panel installed from it into a throw-away root and started on an X server of the test's own, with
and without a status bar that hosts StatusNotifierItems.

    python3 package_test.py --deb FILE --tool FILE --download-host HOST:PORT --screenshots DIR [CASE...]

The package must have been built with --tool as its binaries/vornmcp, --download-host as its
download host and some release key (tests/package/run.sh does all that). Each case runs in a
process of its own under dbus-run-session; the last line counts them."""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "window"))

from harness import Desktop, TestFailure, check, wait_until  # noqa: E402

PACKAGE = "vornmcp-desktop"
APP_ID = "com.vorn.mcp.desktop"
LIB = f"usr/lib/{PACKAGE}"
DESKTOP_FILE = f"usr/share/applications/{APP_ID}.desktop"
METAINFO_FILE = f"usr/share/metainfo/{APP_ID}.metainfo.xml"
ICON_SIZES = (32, 64, 128, 256)
TRAY_GREEN = (0x07, 0xC1, 0x60)
CASE_TIMEOUT = 300


def run(command, *, env=None, ok_status=(0,), timeout=300):
    done = subprocess.run([str(part) for part in command], env=env, capture_output=True, text=True, timeout=timeout)
    if done.returncode not in ok_status:
        raise TestFailure(f"{' '.join(map(str, command))} ended with {done.returncode}:\n{done.stdout}{done.stderr}")
    return done


def package_listing(deb):
    """{path: (mode, owner, link target or None)} from `dpkg-deb --contents`."""
    listing = {}
    for line in run(["dpkg-deb", "--contents", deb]).stdout.splitlines():
        mode, owner, _size, _date, _time, rest = line.split(None, 5)
        path, _, target = rest.partition(" -> ")
        listing[path.removeprefix("./").rstrip("/")] = (mode, owner, target or None)
    return listing


def install_package(deb, root):
    """Installs the package with dpkg into `root`, a tree with a package database of its own."""
    admin = root / "var" / "lib" / "dpkg"
    for folder in ("info", "updates", "triggers"):
        (admin / folder).mkdir(parents=True, exist_ok=True)
    for file in ("status", "available"):
        (admin / file).touch()
    # The libraries it depends on are the machine's own; the empty database does not know them.
    run(["dpkg", f"--root={root}", "--log=/dev/null", "--force-depends", "--install", deb])


def desktop_entry(path):
    entry = {}
    for line in Path(path).read_text().splitlines():
        key, separator, value = line.partition("=")
        if separator:
            entry[key] = value
    return entry


class InstalledDesktop(Desktop):
    """The harness's desktop, with the panel the package installed into a root of the test's own."""

    def __init__(self, deb, screenshots):
        self.screenshots = Path(screenshots)
        self.processes = []
        self.panels = []
        self.root = Path(tempfile.mkdtemp(prefix="vornmcp-package-"))
        self.home = self.root / "home"
        self.runtime = self.root / "run"
        self.system = self.root / "system"
        self.home.mkdir()
        self.runtime.mkdir(mode=0o700)
        install_package(deb, self.system)
        self.app = self.system / LIB
        self.service_report = self.root / "service-report"
        self.opened_uris = self.root / "opened-uris"
        self.display = None

    def start_panel(self, *arguments, extra_env=None):
        return self.start_program(self.system / "usr" / "bin" / PACKAGE, *arguments, extra_env=extra_env)

    def processes_of_this_home(self):
        """Pids of the processes running with our HOME that neither this desktop nor the service
        started (the service and what it runs outlive the panel by design)."""
        ours = {process.pid for process in self.processes} | set(self.service_pids())
        marker = f"HOME={self.home}".encode()
        parents, found = {}, []
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                parents[int(entry.name)] = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1])
                if marker in (entry / "environ").read_bytes().split(b"\0"):
                    found.append(int(entry.name))
            except (OSError, IndexError, ValueError):
                continue

        def started_by_us(pid):
            while pid > 1:
                if pid in ours:
                    return True
                pid = parents.get(pid, 0)
            return False
        return [pid for pid in found if not started_by_us(pid)]

    def visible_top_windows(self):
        return set(self.x("xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--class", "").split())

    def green_box(self, x, y, width, height):
        """(left, top, right, bottom) of the pixels of the tray image's green in a screen region, or None."""
        raw = subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "-depth", "8",
                              "rgb:-"], env=self.env(), capture_output=True, timeout=30).stdout
        if len(raw) != width * height * 3:
            raise TestFailure(f"screen capture gave {len(raw)} bytes for {width} x {height}")
        xs, ys = [], []
        for index in range(width * height):
            pixel = raw[index * 3:index * 3 + 3]
            if all(abs(pixel[channel] - TRAY_GREEN[channel]) <= 24 for channel in range(3)):
                xs.append(index % width)
                ys.append(index // width)
        # A few stray pixels of some other green are no icon.
        if len(xs) < 60:
            return None
        return x + min(xs), y + min(ys), x + max(xs), y + max(ys)


# -- the package file


def package_holds_the_panel_beside_its_tool(options):
    deb = options.deb
    fields = {name: run(["dpkg-deb", "--field", deb, name]).stdout.strip()
              for name in ("Package", "Version", "Architecture", "Depends", "Maintainer")}
    check(fields["Package"] == PACKAGE and fields["Version"] == "1.0.0", f"control fields {fields}")
    check(fields["Architecture"] == run(["dpkg", "--print-architecture"]).stdout.strip(), f"{fields}")
    depends = {re.split(r"[ (]", alternative.strip())[0]
               for item in fields["Depends"].split(",") for alternative in item.split("|")}
    # The first four come from the linked libraries; the next four are opened or run at run time.
    for needed in ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libayatana-appindicator3-1",
                   "libcurl4", "libssl3", "libarchive13", "procps"):
        check(needed in depends, f"Depends lacks {needed}: {fields['Depends']}")

    listing = package_listing(deb)
    expected = {
        f"{LIB}/vornmcp_desktop": ("-rwxr-xr-x", None),
        f"{LIB}/vornmcp-panel": ("-rwxr-xr-x", None),
        f"{LIB}/binaries": ("drwxr-xr-x", None),
        f"{LIB}/binaries/vornmcp": ("-rwxr-xr-x", None),
        f"{LIB}/package-type": ("-rw-r--r--", None),
        "usr/bin/vornmcp-desktop": ("lrwxrwxrwx", "../lib/vornmcp-desktop/vornmcp_desktop"),
        "usr/bin/vornmcp-panel": ("lrwxrwxrwx", "../lib/vornmcp-desktop/vornmcp-panel"),
        DESKTOP_FILE: ("-rw-r--r--", None),
        METAINFO_FILE: ("-rw-r--r--", None),
        f"usr/share/icons/hicolor/scalable/apps/{PACKAGE}.svg": ("-rw-r--r--", None),
        f"usr/share/doc/{PACKAGE}/copyright": ("-rw-r--r--", None),
        f"usr/share/doc/{PACKAGE}/changelog.gz": ("-rw-r--r--", None),
        "usr/share/man/man1/vornmcp-desktop.1.gz": ("-rw-r--r--", None),
        "usr/share/man/man1/vornmcp-panel.1.gz": ("-rw-r--r--", None),
    } | {f"usr/share/icons/hicolor/{size}x{size}/apps/{PACKAGE}.png": ("-rw-r--r--", None) for size in ICON_SIZES}
    for path, (mode, target) in expected.items():
        check(path in listing, f"the package lacks {path}")
        check(listing[path][0] == mode and listing[path][2] == target,
              f"{path} is {listing[path]}, expected {mode} {target or ''}")
    for path, (mode, owner, _) in listing.items():
        check(owner == "root/root", f"{path} belongs to {owner}")
        check(not mode.startswith("d") or mode == "drwxr-xr-x", f"folder {path} has mode {mode}")

    unpacked = Path(tempfile.mkdtemp(prefix="vornmcp-deb-"))
    try:
        run(["dpkg-deb", "--extract", deb, unpacked])
        check((unpacked / LIB / "package-type").read_text() == "deb\n", "the package marker does not say deb")
        check((unpacked / LIB / "binaries" / "vornmcp").read_bytes() == Path(options.tool).read_bytes(),
              "binaries/vornmcp is not the tool the build was given")
        for size in ICON_SIZES:
            image = unpacked / f"usr/share/icons/hicolor/{size}x{size}/apps/{PACKAGE}.png"
            found = run(["identify", "-format", "%w %h", image]).stdout.strip()
            check(found == f"{size} {size}", f"the {size}x{size} icon is {found}")
        svg = run(["convert", "-background", "none", unpacked / f"usr/share/icons/hicolor/scalable/apps/{PACKAGE}.svg",
                   "-resize", "64x64", "-format", "%[pixel:p{32,56}] %[pixel:p{32,50}]", "info:"]).stdout
        check(svg.startswith("srgba(7,193,96,1)") or svg.startswith("srgb(7,193,96)"),
              f"the scalable icon's tile is not the green of the artwork: {svg}")
    finally:
        shutil.rmtree(unpacked, ignore_errors=True)


def lintian_finds_no_error_or_warning(options):
    done = run(["lintian", "--fail-on", "error,warning", "--display-info", "--tag-display-limit", "0", options.deb],
               ok_status=(0, 1, 2))
    problems = [line for line in done.stdout.splitlines() if line[:2] in ("E:", "W:")]
    check(done.returncode == 0 and not problems,
          f"lintian ended with {done.returncode}:\n{done.stdout}{done.stderr}")
    print(done.stdout.strip() or "lintian: nothing to say")


def desktop_entry_and_metadata_pass_their_validators(options):
    unpacked = Path(tempfile.mkdtemp(prefix="vornmcp-deb-"))
    try:
        run(["dpkg-deb", "--extract", options.deb, unpacked])
        done = run(["desktop-file-validate", unpacked / DESKTOP_FILE], ok_status=(0, 1))
        complaints = [line for line in done.stdout.splitlines() if " error: " in line or " warning: " in line]
        check(done.returncode == 0 and not complaints, f"desktop-file-validate:\n{done.stdout}{done.stderr}")
        run(["appstreamcli", "validate", "--no-net", "--pedantic", unpacked / METAINFO_FILE])

        entry = desktop_entry(unpacked / DESKTOP_FILE)
        check(entry["Exec"].split()[0] == PACKAGE and (unpacked / "usr/bin" / PACKAGE).is_symlink(),
              f"Exec={entry['Exec']} is not the package's command")
        check(all((unpacked / f"usr/share/icons/hicolor/{size}/apps/{entry['Icon']}.{kind}").exists()
                  for size, kind in [(f"{s}x{s}", "png") for s in ICON_SIZES] + [("scalable", "svg")]),
              f"Icon={entry['Icon']} is not in the hicolor theme at every size")
        metainfo = (unpacked / METAINFO_FILE).read_text()
        check(f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>' in metainfo and
              f"<id>{APP_ID}</id>" in metainfo, "the metadata's id or launchable does not name the desktop file")
        check('<release version="1.0.0"' in metainfo, "the metadata does not describe release 1.0.0")
    finally:
        shutil.rmtree(unpacked, ignore_errors=True)


# -- installed


def package_installs_and_purges_cleanly(options):
    root = Path(tempfile.mkdtemp(prefix="vornmcp-root-"))
    try:
        install_package(options.deb, root)
        status = run(["dpkg", f"--root={root}", "--status", PACKAGE]).stdout
        check("Status: install ok installed" in status, f"dpkg says:\n{status}")
        for path in (f"{LIB}/vornmcp_desktop", f"{LIB}/binaries/vornmcp", "usr/bin/vornmcp-desktop", DESKTOP_FILE):
            check((root / path).exists(), f"{path} is not installed")
        run(["dpkg", f"--root={root}", "--log=/dev/null", "--purge", PACKAGE])
        left = [str(path.relative_to(root)) for path in (root / "usr").rglob("*") if not path.is_dir()]
        check(not left, f"purging left {left}")
    finally:
        shutil.rmtree(root, ignore_errors=True)


def panel_command_from_the_package_answers(options):
    root = Path(tempfile.mkdtemp(prefix="vornmcp-root-"))
    try:
        install_package(options.deb, root)
        home = root / "home"
        home.mkdir()
        # No VORNMCP_* variable: the download host and the release key are the ones built in.
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home), "LANG": "C.UTF-8"}
        panel = root / "usr" / "bin" / "vornmcp-panel"
        names = run([panel, "--list"], env=env, timeout=30).stdout.split()
        check({"get_status", "install_cli", "configure_editor"} <= set(names), f"--list printed {names}")
        # The download fails at the connection: the key was there to check it and the host is the built one.
        done = run([panel, "install_cli"], env=env, ok_status=(1,), timeout=60)
        host, port = options.download_host.rsplit(":", 1)
        answer = json.loads(done.stdout)
        check(f"{host} port {port}" in answer, f"install_cli answered {answer!r}")
    finally:
        shutil.rmtree(root, ignore_errors=True)


def installed_panel_runs_without_a_status_bar(options):
    with InstalledDesktop(options.deb, options.screenshots) as desktop:
        panel = desktop.start_panel()
        window = desktop.main_window(panel)
        entry = desktop_entry(desktop.system / DESKTOP_FILE)
        wm_class = desktop.x("xprop", "-id", window, "WM_CLASS")
        check(f'"{entry["StartupWMClass"]}"' in wm_class.split("=")[-1].split(",")[-1],
              f"StartupWMClass={entry['StartupWMClass']} but the window has {wm_class.strip()}")
        desktop.wait_for_paint(window)
        desktop.screenshot("package-window.png")

        services = wait_until("the tool's service", desktop.service_pids, 30)
        command = Path(f"/proc/{services[0]}/cmdline").read_bytes().split(b"\0")
        check(str(desktop.app / "binaries" / "vornmcp").encode() in command and b"serve" in command,
              f"the service runs {command}")

        # The probe below must see the panel's own processes while they run, or its silence means nothing.
        running = desktop.processes_of_this_home()
        check(panel.pid in running and len(running) > 1, f"the panel and its web processes not seen: {running}")
        desktop.x("wmctrl", "-c", "Vornmcp", check_status=True)
        check(panel.wait_exit() == 0, f"closing ended the panel with status {panel.process.returncode}")
        left = []

        def nothing_left():
            left[:] = desktop.processes_of_this_home()
            return not left
        try:
            wait_until("the panel's helper processes to end", nothing_left, 15)
        except TestFailure:
            names = [Path(f"/proc/{pid}/comm").read_text().strip() for pid in left if Path(f"/proc/{pid}").exists()]
            raise TestFailure(f"processes left after the panel ended: {list(zip(left, names))}")
        check(Path(f"/proc/{services[0]}").exists(), "the service ended with the panel")


def tray_icon_on_a_status_bar_opens_the_panel_and_quits(options):
    with InstalledDesktop(options.deb, options.screenshots) as desktop:
        status_bar = start_status_bar(desktop)
        check(desktop.green_box(*status_bar) is None, "the bar shows the panel's green before the panel runs")

        panel = desktop.start_panel()
        window = desktop.main_window(panel)
        desktop.wait_for_paint(window)
        bus, path = desktop.tray_item(panel)
        wait_until("the panel's entry to be registered with the bar",
                   lambda: f"'{bus}{path}'" in desktop.gdbus(
                       "--dest", "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher",
                       "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                       "RegisteredStatusNotifierItems"), 30)
        icon = wait_until("the panel's icon on the bar", lambda: desktop.green_box(*status_bar), 30, interval=0.5)
        left, top, right, bottom = icon
        check(right - left >= 12 and bottom - top >= 12, f"the icon on the bar is only {icon}")
        desktop.screenshot("package-tray-bar.png")

        # The window goes out of sight; the tray brings it back in front with the focus.
        desktop.x("xdotool", "windowminimize", window, check_status=True)
        wait_until("the window to be minimised", lambda: not desktop.geometry(window)["viewable"], 20)
        menu = open_tray_menu(desktop, icon, status_bar)
        desktop.screenshot("package-tray-menu.png")
        # Two entries of equal height: a quarter of the way down is the first, three quarters the second.
        click_at(desktop, menu["x"] + menu["width"] // 2, menu["y"] + menu["height"] // 4)
        wait_until("the window to be back", lambda: desktop.geometry(window)["viewable"], 20)
        wait_until("the window to have the focus", lambda: desktop.active_window() == window, 20)
        desktop.wait_for_paint(window)
        desktop.screenshot("package-tray-shown.png")

        menu = open_tray_menu(desktop, icon, status_bar)
        click_at(desktop, menu["x"] + menu["width"] // 2, menu["y"] + menu["height"] * 3 // 4)
        check(panel.wait_exit(timeout=15) == 0, f"quit ended the panel with status {panel.process.returncode}")
        wait_until("the icon to leave the bar", lambda: desktop.green_box(*status_bar) is None, 20, interval=0.5)


def start_status_bar(desktop):
    """Starts Xfce's panel with only its status tray; answers the bar's region (x, y, width, height)."""
    channel = desktop.home / ".config" / "xfce4" / "xfconf" / "xfce-perchannel-xml"
    channel.mkdir(parents=True)
    shutil.copy(HERE / "xfce4-panel.xml", channel / "xfce4-panel.xml")
    # Started here rather than by the bus, which would give it the bus's HOME and so another configuration.
    settings_daemon = next(iter(sorted(Path("/usr/lib").glob("*/xfce4/xfconf/xfconfd"))), None)
    check(settings_daemon is not None, "xfconfd is not installed (package xfconf)")
    desktop.processes.append(subprocess.Popen([str(settings_daemon)], env=desktop.env(), stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL))
    owned = lambda name: "true" in desktop.gdbus("--dest", "org.freedesktop.DBus", "--object-path",
                                                 "/org/freedesktop/DBus", "--method",
                                                 "org.freedesktop.DBus.NameHasOwner", name)
    wait_until("the settings daemon", lambda: owned("org.xfce.Xfconf"), 30, interval=0.2)
    bar_log = open(desktop.root / "status-bar.log", "wb")
    desktop.processes.append(subprocess.Popen(["xfce4-panel"], env=desktop.env(),
                                              stdout=bar_log, stderr=bar_log))
    wait_until("the status tray's StatusNotifier host", lambda: owned("org.kde.StatusNotifierWatcher"), 60,
               interval=0.2)

    def bar():
        for window in desktop.x("xdotool", "search", "--onlyvisible", "--class", "xfce4-panel").split():
            if "_NET_WM_WINDOW_TYPE_DOCK" in desktop.x("xprop", "-id", window, "_NET_WM_WINDOW_TYPE"):
                return desktop.geometry(window)
        return None
    geometry = wait_until("the bar", bar, 30)
    return geometry["x"], geometry["y"], geometry["width"], geometry["height"]


def click_at(desktop, x, y):
    desktop.x("xdotool", "mousemove", str(x), str(y), check_status=True)
    desktop.x("xdotool", "click", "1", check_status=True)


def open_tray_menu(desktop, icon, status_bar):
    """Clicks the icon on the bar; the geometry of the menu that opens below it, once it is drawn."""
    before = desktop.visible_top_windows()
    left, top, right, bottom = icon
    click_at(desktop, (left + right) // 2, (top + bottom) // 2)
    bar_bottom = status_bar[1] + status_bar[3]

    def menu():
        for window in desktop.visible_top_windows() - before:
            geometry = desktop.geometry(window)
            if geometry["y"] >= bar_bottom - 2 and geometry["height"] > 20:
                return window, geometry
        return None
    window, geometry = wait_until("the tray menu", menu, 20, interval=0.2)
    desktop.wait_for_paint(window)
    return geometry


CASES = {case.__name__: case for case in (
    package_holds_the_panel_beside_its_tool, lintian_finds_no_error_or_warning,
    desktop_entry_and_metadata_pass_their_validators, package_installs_and_purges_cleanly,
    panel_command_from_the_package_answers, installed_panel_runs_without_a_status_bar,
    tray_icon_on_a_status_bar_opens_the_panel_and_quits)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--deb", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--download-host", required=True)
    parser.add_argument("--screenshots", required=True)
    parser.add_argument("--one", action="store_true", help="run the single named case in this process")
    parser.add_argument("cases", nargs="*", metavar="CASE", help=f"any of {', '.join(CASES)} (default: all)")
    options = parser.parse_args()
    unknown = [case for case in options.cases if case not in CASES]
    if unknown:
        parser.error(f"no such case: {', '.join(unknown)}")

    if options.one:
        (case,) = options.cases
        try:
            CASES[case](options)
        except TestFailure as failure:
            print(f"FAILED {case}: {failure}", file=sys.stderr)
            return 1
        return 0

    passed, failed = [], []
    for case in options.cases or list(CASES):
        started = time.monotonic()
        # A session bus of the case's own: the panel's tray entry and the bar meet there. A case
        # that hangs is ended with everything it started (its own process group).
        process = subprocess.Popen(["dbus-run-session", "--", sys.executable, __file__, "--one", case,
                                    "--deb", options.deb, "--tool", options.tool,
                                    "--download-host", options.download_host, "--screenshots", options.screenshots],
                                   stderr=subprocess.PIPE, text=True, start_new_session=True)
        try:
            _, errors = process.communicate(timeout=CASE_TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            _, errors = process.communicate()
            errors += f"\nended after {CASE_TIMEOUT} s"
        errors = "\n".join(line for line in errors.splitlines() if not line.startswith("dbus-daemon["))
        took = time.monotonic() - started
        if process.returncode == 0:
            passed.append(case)
            print(f"passed {case} ({took:.0f} s)", flush=True)
        else:
            failed.append(case)
            print(f"FAILED {case} ({took:.0f} s)\n{errors}", flush=True)
    print(f"{len(passed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
