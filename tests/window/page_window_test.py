#!/usr/bin/env python3
"""The page in the real window, where the web engine and the desktop decide what a person sees:
the right-click menu and the reload keys, the font the Han characters are drawn in, the copy button
and the clipboard, and the download progress with its cancel. The pointer and the keyboard are real
(xdotool); the page reports what it shows (scripts/views_probe.js and scripts/page_window_probe.js);
the test hook build prints each context menu it lets through ("context-menu: ...").

    dbus-run-session -- python3 page_window_test.py CASE --panel PATH --screenshots DIR

A case that cannot run here exits with status 77 and says why.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # nothing written into the source tree
from harness import HERE, SLOW, Skip, TestFailure, check, run_case, wait_until
from views_test import (REST, DownloadHost, ViewsDesktop, control, go_to, private_mount_prefix, states,
                        wait_for_state)

EXTRA_PREFIX = "page: extra "
MANUAL_SAMPLE = '{\n  "mcpServers": {\n    "vorn": {\n      "command": "vornmcp",\n      "args": ["mcp"]\n    }\n  }\n}'


class PageDesktop(ViewsDesktop):
    def start_probed(self, name, before="", prefix=(), extra_env=None):
        """The panel with both page probes (and `before` ahead of them); (panel, window) once painted."""
        script = self.root / f"probe-{name}.js"
        script.write_text(before + "\n" + (HERE / "scripts" / "views_probe.js").read_text() + "\n" +
                          (HERE / "scripts" / "page_window_probe.js").read_text())
        return self.start(name, prefix=prefix, extra_env=extra_env, script=script)

    def shot(self, panel, window, what):
        """As the views' screenshot, but taken from the screen, so a menu over the window shows too."""
        panel.step += 1
        time.sleep(0.4)
        self.screenshots.mkdir(parents=True, exist_ok=True)
        box = self.geometry(window)
        path = self.screenshots / f"page-{panel.name}-{panel.step}-{what}.png"
        self.x("import", "-window", "root", "-crop", f"{box['width']}x{box['height']}+{box['x']}+{box['y']}", "+repage",
               str(path), check_status=True)
        check(path.stat().st_size > 0, f"empty screenshot {path}")
        return path

    def right_click(self, window, x, y):
        self.x("xdotool", "mousemove", "--window", window, str(x), str(y), check_status=True)
        self.x("xdotool", "click", "3", check_status=True)

    def popups(self):
        """The drawn windows that bypass the window manager, as menus do (GTK's input-only grab
        window that comes with a menu is not counted)."""
        children = re.findall(r"^\s+(0x[0-9a-f]+) ", self.x("xwininfo", "-root", "-children"), re.M)
        shown = set()
        for window in children:
            info = self.x("xwininfo", "-id", window)
            if all(mark in info for mark in ("Map State: IsViewable", "Override Redirect State: yes", "Class: InputOutput")):
                shown.add(window)
        return shown


def extras(panel):
    return [json.loads(line[len(EXTRA_PREFIX):]) for line in list(panel.lines) if line.startswith(EXTRA_PREFIX)]


def wait_for_extra(panel, what, predicate, timeout=SLOW):
    def probe():
        reported = extras(panel)
        try:
            return reported[-1] if reported and predicate(reported[-1]) else None
        except (KeyError, TypeError):
            return None
    try:
        return wait_until(what, probe, timeout)
    except TestFailure as failure:
        reported = extras(panel)
        raise TestFailure(f"{failure}; the page last reported: {json.dumps(reported[-1] if reported else None, ensure_ascii=False)}")


def menus(panel):
    return [line[len("context-menu: "):] for line in list(panel.lines) if line.startswith("context-menu: ")]


def next_menu(panel, seen, what):
    """The first context menu the panel reports after the `seen` ones."""
    return wait_until(what, lambda: menus(panel)[seen] if len(menus(panel)) > seen else None, 30)


def centre(box):
    return box["x"] + box["width"] // 2, box["y"] + box["height"] // 2


# -- the cases

def right_click_offers_only_copy_paste_select_all(desktop):
    panel, window = desktop.start_probed("context-menu")
    state = wait_for_state(panel, "the dashboard", lambda s: s["title"] == "控制面板")
    before = desktop.popups()

    # On the page's own text, nothing selected: no menu at all, so no Back / Forward / Reload.
    desktop.right_click(window, 300, 50)
    check(next_menu(panel, 0, "the menu on plain text") == "none", f"menu on plain text: {menus(panel)}")
    time.sleep(1)
    check(desktop.popups() == before, "a menu window showed on plain text")
    desktop.shot(panel, window, "no-menu")

    # A selected word: Copy alone, in Chinese.
    desktop.x("xdotool", "mousemove", "--window", window, "300", "78", check_status=True)
    desktop.x("xdotool", "click", "--repeat", "2", "--delay", "80", "1", check_status=True)
    wait_for_extra(panel, "a selection", lambda e: e["selection"].strip() != "")
    desktop.right_click(window, 300, 78)
    check(next_menu(panel, 1, "the menu on a selection") == "复制", f"menu on a selection: {menus(panel)}")
    wait_until("the menu window", lambda: len(desktop.popups() - before) == 1, 20)
    desktop.shot(panel, window, "copy-menu")
    desktop.x("xdotool", "key", "Escape", check_status=True)
    wait_until("the menu to close", lambda: desktop.popups() == before, 20)

    # The key field: Copy, Paste and Select All.
    form = go_to(desktop, panel, window, "账户认证")
    field = control(form, "输入你的 AppKey", "login-input")
    desktop.press(window, field)
    desktop.type_text(window, "vk-some-key")
    desktop.right_click(window, field["at"]["x"], field["at"]["y"])
    check(next_menu(panel, 2, "the menu in the key field") == "复制|粘贴|全选", f"menu in the key field: {menus(panel)}")
    wait_until("the menu window", lambda: len(desktop.popups() - before) == 1, 20)
    desktop.shot(panel, window, "field-menu")
    desktop.x("xdotool", "key", "Escape", check_status=True)
    wait_until("the menu to close", lambda: desktop.popups() == before, 20)
    desktop.x("xdotool", "mousemove", "--window", window, str(REST[0]), str(REST[1]), check_status=True)

    # The reload keys: the page stays where it is (a reload would load it afresh on the dashboard).
    go_to(desktop, panel, window, "编辑器配置")
    loads = sum(1 for line in panel.lines if line.startswith("page: ready"))
    for keys in ("F5", "ctrl+r", "ctrl+shift+r"):
        desktop.key(window, keys)
    time.sleep(3)
    check(sum(1 for line in panel.lines if line.startswith("page: ready")) == loads, "a reload key reloaded the page")
    check(states(panel)[-1]["view"] == "编辑器配置", f"the view after the reload keys: {states(panel)[-1]['view']}")


def han_characters_take_the_simplified_forms(desktop):
    # A Japanese locale, so that nothing but the page itself asks for the Simplified Chinese forms.
    panel, window = desktop.start_probed("glyphs", before="window.__glyphSamples = true;",
                                         extra_env={"LANG": "ja_JP.UTF-8"})
    shown = wait_for_extra(panel, "the glyph samples", lambda e: e["glyphs"] is not None and e["glyphs"]["jp"] is not None)
    check(shown["lang"] == "zh-CN", f"the page's language is {shown['lang']!r}")
    time.sleep(0.5)
    crops = {}
    for name, box in shown["glyphs"].items():
        crops[name] = desktop.root / f"glyph-{name}.png"
        desktop.x("import", "-window", window, "-crop", f"{box['width']}x{box['height']}+{box['x']}+{box['y']}",
                  "+repage", "-colorspace", "Gray", str(crops[name]), check_status=True)
    desktop.shot(panel, window, "glyphs")

    def differing(a, b):
        # Pixels that differ by more than a fifth of the grey range: antialiasing noise stays under it.
        done = subprocess.run(["compare", "-metric", "AE", "-fuzz", "20%", str(crops[a]), str(crops[b]), "null:"],
                              capture_output=True, text=True, timeout=30)
        return int(float(done.stderr.split()[0]))

    forms_differ = differing("sc", "jp")
    check(forms_differ > 200, f"the SC and JP samples differ in only {forms_differ} pixels: the check would see nothing")
    page_vs_sc, page_vs_jp = differing("page", "sc"), differing("page", "jp")
    check(page_vs_sc < 20 and page_vs_jp > 200,
          f"the page's 直骨 differs from the SC form in {page_vs_sc} pixels and from the JP form in {page_vs_jp}"
          f" (font stack {shown['fontFamily']})")


def copy_button_puts_the_sample_on_the_clipboard(desktop):
    if not shutil.which("xclip"):
        raise Skip("xclip is not installed")
    panel, window = desktop.start_probed("copy")
    go_to(desktop, panel, window, "编辑器配置")
    # The copy button sits at the end of the view: scroll it into sight with the wheel.
    desktop.x("xdotool", "mousemove", "--window", window, "500", "400", check_status=True)
    for _ in range(10):
        desktop.x("xdotool", "click", "5", check_status=True)
    state = wait_for_state(panel, "the copy button on screen", lambda s: control(s, "复制", "copy-btn")["at"] is not None)
    desktop.press(window, control(state, "复制", "copy-btn"))
    copied = wait_for_extra(panel, "the button to say it copied", lambda e: e["copy"] in ("已复制", "复制失败"))
    check(copied["copy"] == "已复制", f"the copy button says {copied['copy']}")
    desktop.shot(panel, window, "copied")
    clipboard = desktop.x("xclip", "-o", "-selection", "clipboard", check_status=True)
    check(clipboard == MANUAL_SAMPLE, f"the clipboard holds {clipboard!r}")
    wait_for_extra(panel, "the button to read 复制 again", lambda e: e["copy"] == "复制", 10)


def download_progress_advances_and_cancel_stops_it(desktop):
    prefix, local_bin = private_mount_prefix(desktop.root)
    server = DownloadHost(desktop.root / "server")
    try:
        tool = server.www(server.tool_path)
        tool.write_bytes(os.urandom(2 * 1024 * 1024))
        server.sign(server.tool_path)
        # The install is offered only to a panel without the tool beside it.
        (desktop.app / "binaries" / "vornmcp").unlink()
        # 1 KiB every 3 ms: six seconds or more for the tool.
        ask_for_cancel = ("(() => { const say = (text) => window.webkit.messageHandlers.vornmcpTest.postMessage('cancel-known ' + text);"
                          " window.webkit.messageHandlers.vornmcp.postMessage({cmd: 'cancel_install', args: {}}).then("
                          "(answer) => say(JSON.stringify(answer)), (error) => say(String(error && error.message || error))); })();")
        panel, window = desktop.start_probed("download", before=ask_for_cancel, prefix=prefix, extra_env={
            "PATH": "/usr/bin:/bin",
            "VORNMCP_DOWNLOAD_HOST": f"{server.host}/trickle/3",
            "VORNMCP_GITHUB_HOST": server.host,
            "VORNMCP_GITEE_HOST": server.host,
            "VORNMCP_CA_FILE": str(server.folder / "ca.pem"),
            "VORNMCP_RELEASE_PUBKEY": (server.folder / "release.pub").read_text().strip(),
        })
        known = panel.page_message("cancel-known")
        check("not found" not in known, f"cancel_install is not a command: {known}")
        # The button waits while the dashboard's own first checks run.
        offered = wait_for_state(panel, "the install banner", lambda s: s["banner"] == "未检测到 vornmcp CLI"
                                 and not control(s, "一键安装", "install-btn")["disabled"])
        desktop.press(window, control(offered, "一键安装", "install-btn"))

        first = wait_for_extra(panel, "the download's progress", lambda e: e["progressNow"] is not None, 60)
        later = wait_for_extra(panel, "the progress to advance",
                               lambda e: e["progressNow"] is not None and int(e["progressNow"]) >= int(first["progressNow"]) + 5, 60)
        check(re.fullmatch(r"\d+\.\d / 2\.0 MB · \d+%", later["progress"] or ""), f"progress text {later['progress']!r}")
        desktop.shot(panel, window, "progress")

        running = wait_for_state(panel, "the cancel button", lambda s: control(s, "取消", "cancel-btn")["at"] is not None)
        desktop.press(window, control(running, "取消", "cancel-btn"))
        cancelled = wait_for_extra(panel, "the cancelled install", lambda e: e["installNote"] is not None, 30)
        check(cancelled["installNote"] == "已取消安装，没有做任何更改。" and cancelled["installError"] is None,
              f"after cancel: {cancelled}")
        idle = wait_for_state(panel, "the banner at rest", lambda s: not control(s, "一键安装", "install-btn")["disabled"])
        check(idle["cliBadge"] is None, f"a CLI badge after a cancelled install: {idle['cliBadge']}")
        check(int(later["progressNow"]) < 100, "the download ended before the cancel")
        desktop.shot(panel, window, "cancelled")
        check(not (desktop.home / ".vorn" / "bin" / "vornmcp").exists(), "a cancelled download left a tool in place")
        leftovers = [p.name for p in (desktop.home / ".vorn" / "bin").glob("*")] if (desktop.home / ".vorn" / "bin").exists() else []
        check(leftovers == [], f"a cancelled download left files: {leftovers}")
        check(not (local_bin / "vornmcp").exists(), "a cancelled download linked a tool")
    finally:
        server.close()


CASES = {case.__name__: case for case in (
    right_click_offers_only_copy_paste_select_all, han_characters_take_the_simplified_forms,
    copy_button_puts_the_sample_on_the_clipboard, download_progress_advances_and_cancel_stops_it)}


if __name__ == "__main__":
    sys.exit(run_case(CASES, PageDesktop, "page"))
