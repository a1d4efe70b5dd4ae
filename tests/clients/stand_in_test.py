"""The stand-in tool's `mcp` answers as an MCP server, and each STANDIN_MCP mode misbehaves the way
its description at the top of the script says (the connection test relies on both)."""

import json
import os
import queue
import subprocess
import threading
import time
from pathlib import Path

from runner import CaseFailure, check, kill_group

STAND_IN = Path(__file__).resolve().parent.parent / "fixtures" / "vornmcp"
ANSWER_LIMIT = 20  # seconds; python3's start on a busy machine


class StandInSession:
    """`vornmcp mcp` with pipes on both ends; standard output is read line by line on a thread."""

    def __init__(self, extra_env=None):
        env = {key: value for key, value in os.environ.items() if not key.startswith("STANDIN_")}
        env.update(extra_env or {})
        self.process = subprocess.Popen([str(STAND_IN), "mcp"], env=env, start_new_session=True,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.lines = queue.Queue()
        self.stderr_chunks = []
        self.stderr_reader = threading.Thread(target=self._read_stderr, daemon=True)
        self.stderr_reader.start()
        threading.Thread(target=self._read_lines, daemon=True).start()

    def _read_lines(self):
        for raw in self.process.stdout:
            self.lines.put(raw)
        self.lines.put(None)

    def _read_stderr(self):
        for chunk in iter(lambda: self.process.stderr.read(65536), b""):
            self.stderr_chunks.append(chunk)

    def send_line(self, text):
        self.process.stdin.write(text.encode() + b"\n")
        self.process.stdin.flush()

    def send(self, message):
        self.send_line(json.dumps(message))

    def request(self, request_id, method, params=None):
        message = {"jsonrpc": "2.0", "id": request_id, "method": method}
        if params is not None:
            message["params"] = params
        self.send(message)
        return self.receive()

    def receive_raw(self, timeout=ANSWER_LIMIT):
        try:
            line = self.lines.get(timeout=timeout)
        except queue.Empty:
            raise CaseFailure(f"no line from the stand-in within {timeout} s") from None
        check(line is not None, f"the stand-in closed its output; stderr: {self.stderr()[-2000:]!r}")
        return line

    def receive(self):
        line = self.receive_raw()
        try:
            return json.loads(line)
        except ValueError:
            raise CaseFailure(f"the stand-in answered a line that is not JSON: {line[:200]!r}") from None

    def close_input(self):
        self.process.stdin.close()

    def wait(self, timeout=ANSWER_LIMIT):
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise CaseFailure(f"the stand-in still runs {timeout} s after it was told to end") from None
        self.stderr_reader.join(timeout)
        return status

    def stderr(self):
        return b"".join(self.stderr_chunks).decode("utf-8", "replace")

    def stop(self):
        kill_group(self.process.pid)
        self.process.wait()
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            try:
                stream.close()
            except (BrokenPipeError, ValueError):
                pass


def session(extra_env=None):
    return _Closing(StandInSession(extra_env))


class _Closing:
    def __init__(self, value):
        self.value = value

    def __enter__(self):
        return self.value

    def __exit__(self, *error):
        self.value.stop()


def initialize_params(version):
    params = {"capabilities": {}, "clientInfo": {"name": "clients-test", "version": "1"}}
    if version is not None:
        params["protocolVersion"] = version
    return params


def protocol_version_is_echoed_when_supported():
    cases = [
        ("2024-11-05", "2024-11-05"),
        ("2025-03-26", "2025-03-26"),
        ("2025-06-18", "2025-06-18"),
        ("2025-11-25", "2025-11-25"),
        ("1999-01-01", "2025-11-25"),
        ("", "2025-11-25"),
        (None, "2025-11-25"),
    ]
    for asked, answered in cases:
        with session({"STANDIN_VERSION": "3.2.1"}) as stand_in:
            answer = stand_in.request(1, "initialize", initialize_params(asked))
            check(answer.get("id") == 1 and "result" in answer, f"asked {asked!r}: {answer}")
            result = answer["result"]
            check(result.get("protocolVersion") == answered, f"asked {asked!r}, answered {result.get('protocolVersion')!r}")
            check(result.get("capabilities") == {"tools": {}}, f"capabilities: {result.get('capabilities')}")
            check(result.get("serverInfo") == {"name": "vornmcp", "version": "3.2.1"}, f"serverInfo: {result.get('serverInfo')}")


def a_session_lists_and_calls_its_tool_and_ends_at_end_of_input(scratch):
    log = scratch / "stand-in-session.log"
    with session({"STANDIN_MCP_LOG": str(log)}) as stand_in:
        check(stand_in.request(1, "initialize", initialize_params("2025-06-18"))["result"]["protocolVersion"] == "2025-06-18",
              "initialize")
        # A notification gets no answer: the next line read must be the ping's.
        stand_in.send({"jsonrpc": "2.0", "method": "notifications/initialized"})
        check(stand_in.request("p", "ping") == {"jsonrpc": "2.0", "id": "p", "result": {}}, "ping")

        tools = stand_in.request(2, "tools/list")["result"]["tools"]
        check(len(tools) >= 1, f"tools/list: {tools}")
        for tool in tools:
            check(isinstance(tool.get("name"), str) and tool["name"], f"tool without a name: {tool}")
            check(isinstance(tool.get("description"), str) and tool["description"], f"tool without a description: {tool}")
            check(tool.get("inputSchema", {}).get("type") == "object", f"tool without an object inputSchema: {tool}")

        called = stand_in.request(3, "tools/call", {"name": "echo", "arguments": {"text": "héllo, 世界"}})
        check(called.get("result") == {"content": [{"type": "text", "text": "héllo, 世界"}], "isError": False},
              f"tools/call echo: {called}")

        errors = [
            ("tools/call", {"name": "nope", "arguments": {}}, -32602),
            ("tools/call", {"name": "echo", "arguments": {}}, -32602),
            ("tools/call", {"name": "echo", "arguments": {"text": 5}}, -32602),
            ("tools/call", None, -32602),
            ("resources/list", None, -32601),
            ("no/such/method", {"x": 1}, -32601),
        ]
        for number, (method, params, code) in enumerate(errors, start=10):
            answer = stand_in.request(number, method, params)
            check(answer.get("id") == number and answer.get("error", {}).get("code") == code,
                  f"{method} {params}: expected error {code}, got {answer}")
            check(isinstance(answer["error"].get("message"), str) and answer["error"]["message"], f"no message: {answer}")

        bad_lines = [("{not json", -32700), ("[1, 2]", -32600), ('{"jsonrpc": "1.0", "id": 7, "method": "ping"}', -32600),
                     ('{"jsonrpc": "2.0", "id": 8, "method": 42}', -32600)]
        for line, code in bad_lines:
            stand_in.send_line(line)
            answer = stand_in.receive()
            check(answer.get("error", {}).get("code") == code, f"{line!r}: expected error {code}, got {answer}")
        # A client's answer to a request is no request: it gets no reply, so the ping's comes next.
        stand_in.send({"jsonrpc": "2.0", "id": 99, "result": {}})
        check(stand_in.request(20, "ping").get("id") == 20, "an answer from the client was replied to")

        stand_in.close_input()
        check(stand_in.wait() == 0, "exit status at end of input")
        check(stand_in.lines.get(timeout=ANSWER_LIMIT) is None, "output after the last answer")
        check(stand_in.stderr() == "", f"stderr: {stand_in.stderr()!r}")
    logged = log.read_text().splitlines()
    check(logged[:3] == ["initialize 2025-06-18", "notifications/initialized", "ping"] and logged[-1] == "eof",
          f"STANDIN_MCP_LOG: {logged}")
    check("response" in logged and "invalid" in logged, f"STANDIN_MCP_LOG: {logged}")


def failure_modes_misbehave_as_described():
    def garbage(stand_in):
        first = stand_in.receive_raw()
        check(not looks_like_json(first), f"first line is JSON: {first!r}")
        stand_in.send({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": initialize_params("2025-06-18")})
        answer = stand_in.receive_raw()
        check(not looks_like_json(answer), f"initialize got a JSON answer: {answer!r}")
        stand_in.close_input()
        check(stand_in.wait() == 0, "exit status")

    def exits(stand_in):
        check(stand_in.wait() == 1, "exit status")
        check(stand_in.lines.get(timeout=ANSWER_LIMIT) is None, "it printed something on standard output")
        check(stand_in.stderr() == "vornmcp mcp: stand-in told to exit\n", f"stderr: {stand_in.stderr()!r}")

    def refuses_initialize(stand_in):
        answer = stand_in.request(1, "initialize", initialize_params("2025-06-18"))
        check(answer.get("id") == 1 and answer.get("error", {}).get("code") == -32603 and "result" not in answer,
              f"initialize: {answer}")
        check(stand_in.request(2, "ping").get("result") == {}, "ping after the refusal")

    def silent(stand_in):
        stand_in.send({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": initialize_params("2025-06-18")})
        stand_in.close_input()
        check(stand_in.wait() == 0, "exit status")
        check(stand_in.lines.get(timeout=ANSWER_LIMIT) is None, "it answered")

    def hangs(stand_in):
        stand_in.send({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": initialize_params("2025-06-18")})
        stand_in.close_input()
        time.sleep(1)
        check(stand_in.process.poll() is None, f"it ended with status {stand_in.process.returncode}")
        check(stand_in.lines.empty(), "it answered")

    def floods(stand_in):
        answer = stand_in.request(1, "initialize", initialize_params("2025-06-18"))
        check(answer.get("result", {}).get("protocolVersion") == "2025-06-18", f"initialize after the flood: {answer}")
        stand_in.close_input()
        check(stand_in.wait() == 0, "exit status")
        check(len(stand_in.stderr().encode()) == 300000, f"stderr carried {len(stand_in.stderr())} bytes")

    modes = [
        ("garbage", {}, garbage),
        ("exit", {}, exits),
        ("error", {}, refuses_initialize),
        ("silent", {}, silent),
        ("hang", {}, hangs),
        ("flood", {"STANDIN_MCP_FLOOD_BYTES": "300000"}, floods),
    ]
    for mode, extra, behaviour in modes:
        with session({"STANDIN_MCP": mode, **extra}) as stand_in:
            try:
                behaviour(stand_in)
            except CaseFailure as failure:
                raise CaseFailure(f"STANDIN_MCP={mode}: {failure}") from None


def endless_mode_writes_one_line_until_its_reader_leaves():
    # Read directly: the session's line reader would try to hold the whole line.
    env = {key: value for key, value in os.environ.items() if not key.startswith("STANDIN_")}
    process = subprocess.Popen([str(STAND_IN), "mcp"], env={**env, "STANDIN_MCP": "endless"}, start_new_session=True,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        taken = b""
        while len(taken) < 1000000:
            chunk = process.stdout.read(65536)
            check(chunk, f"the output ended after {len(taken)} bytes")
            taken += chunk
        check(b"\n" not in taken, "the endless line ended")
        process.stdout.close()
        try:
            process.wait(ANSWER_LIMIT)
        except subprocess.TimeoutExpired:
            raise CaseFailure("it kept running after its reader left") from None
    finally:
        kill_group(process.pid)
        process.wait()


def looks_like_json(line):
    try:
        json.loads(line)
        return True
    except ValueError:
        return False


def cases(scratch):
    return [
        ("stand-in: initialize echoes a supported protocol version, else answers its newest",
         protocol_version_is_echoed_when_supported),
        ("stand-in: a session lists and calls its tool, answers errors, ends at end of input",
         lambda: a_session_lists_and_calls_its_tool_and_ends_at_end_of_input(scratch)),
        ("stand-in: each STANDIN_MCP mode misbehaves as described", failure_modes_misbehave_as_described),
        ("stand-in: STANDIN_MCP=endless writes one line until its reader leaves",
         endless_mode_writes_one_line_until_its_reader_leaves),
    ]
