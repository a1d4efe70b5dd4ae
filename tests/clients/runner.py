"""A small case runner for this layer: named cases, pass/fail/skip lines, bounded child processes.

There is no pytest on the machines that run `make test`, and unittest's output buries the one line
that matters (which client, which file) under tracebacks of the runner itself."""

import os
import signal
import subprocess
import traceback


class CaseFailure(AssertionError):
    pass


class Skip(Exception):
    """The case cannot run here; its reason is printed where everyone sees it."""


def check(condition, message):
    if not condition:
        raise CaseFailure(message)


class Finished:
    """What a bounded child left behind."""

    def __init__(self, argv, status, stdout, stderr, timed_out):
        self.argv = argv
        self.status = status
        self.stdout = stdout
        self.stderr = stderr
        self.timed_out = timed_out

    def describe(self):
        return (f"{' '.join(self.argv)}\n  status {self.status}{' (killed at its time limit)' if self.timed_out else ''}"
                f"\n  stdout:\n{indent(self.stdout)}\n  stderr:\n{indent(self.stderr)}")


def indent(text, prefix="    "):
    return "\n".join(prefix + line for line in text.splitlines()) or prefix + "(empty)"


def run_bounded(argv, *, env, cwd=None, time_limit, stdin_text=None):
    """Runs argv in a process group of its own and kills the whole group at the time limit, and
    afterwards too, so nothing a client started (an MCP server it forgot) outlives the case."""
    process = subprocess.Popen(argv, env=env, cwd=cwd, start_new_session=True,
                               stdin=subprocess.PIPE if stdin_text is not None else subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    timed_out = False
    try:
        stdout, stderr = process.communicate(stdin_text.encode() if stdin_text is not None else None,
                                             timeout=time_limit)
    except subprocess.TimeoutExpired:
        timed_out = True
        kill_group(process.pid)
        stdout, stderr = process.communicate()
    kill_group(process.pid)
    return Finished(argv, process.returncode, stdout.decode("utf-8", "replace"), stderr.decode("utf-8", "replace"),
                    timed_out)


def kill_group(pid):
    try:
        os.killpg(pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


def run_cases(cases):
    """Runs (name, function) pairs in order; answers the number of failures."""
    passed = failed = skipped = 0
    for name, function in cases:
        try:
            function()
        except Skip as reason:
            skipped += 1
            print(f"SKIP {name}: {reason}", flush=True)
        except CaseFailure as failure:
            failed += 1
            print(f"FAIL {name}\n{indent(str(failure))}", flush=True)
        except Exception:
            failed += 1
            print(f"FAIL {name} (error in the test)\n{indent(traceback.format_exc())}", flush=True)
        else:
            passed += 1
            print(f"PASS {name}", flush=True)
    print(f"{passed} passed, {failed} failed, {skipped} skipped", flush=True)
    return failed
