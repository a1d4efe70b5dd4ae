#!/usr/bin/env python3
"""Whole-process figures for the client files, each beside a reference from the same run.

  editor_bench.py BUILD_DIR

- `vornmcp-panel configure_editor` on a Claude Code file (~/.claude.json, strict JSON) of about
  1 KB, 1 MB and 20 MB, and on a VS Code file (mcp.json, JSONC with comments) of about 1 KB, 1 MB
  and 6 MB (the panel reads editor files up to 8 MiB; ~/.claude.json up to 64 MiB), against `cp`
  of the same file: median time and peak memory per size, so the growth with the size shows.
- `vornmcp-panel detect_editors` with four such files of each size against `cat` of the four.
Every configure run starts from a fresh copy of the file, so each one really edits. Peak memory is
what GNU time reports for the program itself (a process forked from Python would count Python's).
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

RUNS = 7
SIZES = [("1 KB", 1_000, 1_000), ("1 MB", 1_000_000, 1_000_000), ("20 MB", 20_000_000, 6_000_000)]


def run(argv, env=None):
    """Wall time in seconds and peak resident size in KiB of one run; its output is dropped."""
    with tempfile.NamedTemporaryFile(mode="r") as report:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, *argv], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit("failed: %s\n%s" % (" ".join(argv), done.stderr.decode(errors="replace")))
        return elapsed, int(report.read().split()[-1])


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def claude_json(size):
    """A ~/.claude.json of about `size` bytes: project history, other servers, no "vorn"."""
    document = {"numStartups": 3, "mcpServers": {"other": {"command": "other-server", "args": []}}, "projects": {}}
    project = {"allowedTools": [], "history": [{"display": "x" * 200, "pastedContents": {}}], "mcpServers": {}}
    each = len(json.dumps({"/home/user/work/project-000000": project}, indent=2))
    for n in range(max(1, size // each)):
        document["projects"][f"/home/user/work/project-{n:06d}"] = project
    return json.dumps(document, indent=2)


def vscode_jsonc(size):
    """A VS Code mcp.json of about `size` bytes with comments and trailing commas."""
    lines = ['// servers for this machine', '{', '  "inputs": [', ]
    body = len("\n".join(lines))
    n = 0
    while body < size:
        line = f'    {{"type": "promptString", "id": "key-{n}", "description": "{"k" * 60}"}}, // input {n}'
        lines.append(line)
        body += len(line) + 1
        n += 1
    lines += ['  ],', '  "servers": {', '    "other": {"type": "stdio", "command": "other",},', '  },', '}']
    return "\n".join(lines) + "\n"


def measure(argv_for, prepare, env=None):
    times, peaks = [], []
    for _ in range(RUNS):
        prepare()
        elapsed, peak = run(argv_for(), env)
        times.append(elapsed)
        peaks.append(peak)
    return median(times), max(peaks)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    panel = os.path.abspath(os.path.join(build, "bin", "vornmcp-panel"))
    work = tempfile.mkdtemp(prefix="vornmcp-editor-bench-", dir="/tmp")
    try:
        print("%-34s %10s %10s %7s %12s %12s %7s" % ("", "panel", "reference", "ratio", "panel peak", "ref peak",
                                                     "ratio"))
        for label, size, editor_size in SIZES:
            home = os.path.join(work, f"home-{size}")
            sources = {"claude-code": (os.path.join(work, f"claude-{size}.json"), os.path.join(home, ".claude.json")),
                       "vscode": (os.path.join(work, f"vscode-{size}.json"),
                                  os.path.join(home, ".config", "Code", "User", "mcp.json"))}
            with open(sources["claude-code"][0], "w") as out:
                out.write(claude_json(size))
            with open(sources["vscode"][0], "w") as out:
                out.write(vscode_jsonc(editor_size))
            os.makedirs(os.path.dirname(sources["vscode"][1]), exist_ok=True)
            env = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_CONFIG_HOME": ""}
            for client, (source, target) in sources.items():
                fresh = lambda: shutil.copyfile(source, target)
                panel_time, panel_peak = measure(
                    lambda: [panel, "configure_editor", json.dumps({"editorId": client})], fresh, env)
                copy = os.path.join(work, "copy")
                ref_time, ref_peak = measure(lambda: ["cp", source, copy], lambda: None)
                shown = label if client == "claude-code" else "%d KB" % (editor_size // 1000) if editor_size < 1e6 \
                    else "%d MB" % (editor_size // 1_000_000)
                print("%-34s %9.1fms %9.1fms %6.1fx %10d K %10d K %6.1fx" % (
                    f"configure_editor {client} {shown}", panel_time * 1000, ref_time * 1000,
                    panel_time / ref_time, panel_peak, ref_peak, panel_peak / ref_peak))
            # Four clients' files of this size for the detection.
            for client, (source, target) in sources.items():
                shutil.copyfile(source, target)
            extra = [os.path.join(home, ".cursor", "mcp.json"), os.path.join(home, ".gemini", "settings.json")]
            for path in extra:
                os.makedirs(os.path.dirname(path), exist_ok=True)
                shutil.copyfile(sources["vscode"][0], path)
            files = [target for _, target in sources.values()] + extra
            panel_time, panel_peak = measure(lambda: [panel, "detect_editors"], lambda: None, env)
            ref_time, ref_peak = measure(lambda: ["cat", *files], lambda: None)
            print("%-34s %9.1fms %9.1fms %6.1fx %10d K %10d K %6.1fx" % (
                f"detect_editors, four files {label}", panel_time * 1000, ref_time * 1000, panel_time / ref_time,
                panel_peak, ref_peak, panel_peak / ref_peak))
        print("(the goal for peak memory is at most about 4x the file: compare the 20 MB rows' panel peak with the "
              "file's 20 MB)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
