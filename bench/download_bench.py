#!/usr/bin/env python3
"""Whole-process figures for the downloads, each beside a reference from the same run.

  download_bench.py BUILD_DIR

- Start-up of `vornmcp-panel --list` as built (libarchive opened on first use) against the same
  with libarchive preloaded, which is what linking it would add to every run.
- install_skill of a skill archive of 2000 files (about 24 MiB unpacked) against the plain route
  of curl into a file and `tar -xzf --strip-components=1`, from the same loopback HTTPS server.
- install_cli of a 200 MiB tool against curl fetching the tool and its signature, and the
  panel's peak memory for it against its peak for a 1 MiB tool (the body is streamed to disk).
  Needs a private mount namespace (root and unshare) for the link into /usr/local/bin.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SERVER = os.path.join(ROOT, "tests", "fixtures", "https", "server.py")
LIBARCHIVE = "libarchive.so.13"


def run(argv, env=None):
    """Wall time in seconds and peak resident size in KiB of one run; its output is dropped."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    errors = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    if status != 0:
        sys.exit("failed: %s\n%s" % (" ".join(argv), errors))
    return elapsed, usage.ru_maxrss


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2]


def start_server(folder):
    server = subprocess.Popen([sys.executable, SERVER, "serve", folder], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while not os.path.exists(os.path.join(folder, "port")):
        if time.monotonic() > deadline or server.poll() is not None:
            sys.exit("the HTTPS test server did not start")
        time.sleep(0.05)
    with open(os.path.join(folder, "port")) as port:
        return server, "127.0.0.1:" + port.read().strip()


def put(folder, path, data):
    full = os.path.join(folder, "www", path.lstrip("/"))
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as out:
        out.write(data)
    return full


def platform_word():
    machine = os.uname().machine
    return "linux-" + {"x86_64": "x64", "aarch64": "arm64"}.get(machine, machine)


def startup(panel, runs=60):
    plain = [run([panel, "--list"])[0] for _ in range(runs)]
    env = dict(os.environ, LD_PRELOAD=LIBARCHIVE)
    linked = [run([panel, "--list"], env)[0] for _ in range(runs)]
    print("start-up (--list): as built %.1f ms, with libarchive loaded at start %.1f ms: %.2fx"
          % (median(plain) * 1000, median(linked) * 1000, median(linked) / median(plain)))


def skill(panel, folder, host, ca, runs=5):
    source = tempfile.mkdtemp()
    top = os.path.join(source, "vorn_skill-main")
    for n in range(2000):
        part = os.path.join(top, "references" if n % 2 else "examples", "%04d.md" % n)
        os.makedirs(os.path.dirname(part), exist_ok=True)
        with open(part, "wb") as out:
            out.write(os.urandom(6 * 1024) + b"\n" * (6 * 1024))
    archive = os.path.join(source, "skill.tar.gz")
    subprocess.run(["tar", "-czf", archive, "-C", source, "vorn_skill-main"], check=True)
    archive_kib = os.path.getsize(archive) // 1024
    with open(archive, "rb") as data:
        put(folder, "/quelvaro/vorn_skill/archive/refs/heads/main.tar.gz", data.read())
    url = "https://%s/quelvaro/vorn_skill/archive/refs/heads/main.tar.gz" % host

    panel_times, plain_times = [], []
    for _ in range(runs):
        home = tempfile.mkdtemp()
        env = dict(os.environ, HOME=home, VORNMCP_GITHUB_HOST=host, VORNMCP_CA_FILE=ca)
        panel_times.append(run([panel, "install_skill"], env)[0])
        shutil.rmtree(home)
        target = tempfile.mkdtemp()
        script = ('curl -sSf --cacert "$1" -o "$2/a.tar.gz" "$3" && mkdir "$2/skill" && '
                  'tar -xzf "$2/a.tar.gz" -C "$2/skill" --strip-components=1')
        plain_times.append(run(["sh", "-c", script, "sh", ca, target, url])[0])
        shutil.rmtree(target)
    shutil.rmtree(source)
    print("install_skill, %d KiB archive of 2000 files: panel %.0f ms, curl + tar %.0f ms: %.2fx"
          % (archive_kib, median(panel_times) * 1000,
             median(plain_times) * 1000, median(panel_times) / median(plain_times)))


def tool(panel, folder, host, ca, runs=3):
    if os.geteuid() != 0 or not shutil.which("unshare"):
        print("install_cli: skipped (needs root and unshare for a private /usr/local/bin)")
        return
    with open(os.path.join(folder, "release.pub")) as key:
        public_key = key.read().strip()
    path = "/dist/vornmcp-" + platform_word()

    def serve(prefix, size):
        # Written in pieces: a child forked from a large bench process would start with its peak.
        full = put(folder, prefix + path, b"#!/bin/sh\n")
        with open(full, "ab") as out:
            for _ in range(size >> 20):
                out.write(os.urandom(1 << 20))
        subprocess.run([sys.executable, SERVER, "sign", folder, full], check=True)

    serve("/big", 200 << 20)
    serve("/small", 1 << 20)

    def install(prefix):
        home = tempfile.mkdtemp()
        local_bin = tempfile.mkdtemp()
        env = dict(os.environ, HOME=home, VORNMCP_DOWNLOAD_HOST=host + prefix, VORNMCP_CA_FILE=ca,
                   VORNMCP_RELEASE_PUBKEY=public_key, PATH="/nonexistent:" + os.environ["PATH"])
        mount = 'mount --bind "$1" /usr/local/bin && shift && exec "$@"'
        figures = run(["unshare", "-m", "--propagation", "private", "sh", "-c", mount, "sh", local_bin, panel,
                       "install_cli"], env)
        shutil.rmtree(home)
        shutil.rmtree(local_bin)
        return figures

    big = [install("/big") for _ in range(runs)]
    small = [install("/small") for _ in range(runs)]
    target = tempfile.mkdtemp()
    url = "https://%s/big%s" % (host, path)
    plain = [run(["curl", "-sSf", "--cacert", ca, "-o", os.path.join(target, "tool"), url, "-o",
                  os.path.join(target, "tool.sig"), url + ".sig"])[0] for _ in range(runs)]
    shutil.rmtree(target)
    print("install_cli, 200 MiB tool: panel %.0f ms, curl of the tool and its signature %.0f ms: %.2fx"
          % (median(t for t, _ in big) * 1000, median(plain) * 1000, median(t for t, _ in big) / median(plain)))
    # The signature is checked over the file mapped read-only: its pages count as resident while
    # the check reads them, though they are the page cache's and no copy.
    print("install_cli peak memory (mapped file pages included): 200 MiB tool %d KiB, 1 MiB tool %d KiB: %.2fx"
          % (median(m for _, m in big), median(m for _, m in small),
             median(m for _, m in big) / median(m for _, m in small)))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    panel = os.path.join(sys.argv[1], "bin", "vornmcp-panel")
    startup(panel)
    folder = tempfile.mkdtemp()
    server, host = start_server(folder)
    try:
        ca = os.path.join(folder, "ca.pem")
        skill(panel, folder, host, ca)
        tool(panel, folder, host, ca)
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
