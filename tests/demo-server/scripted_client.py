"""A scripted terminal for the demo server's tests: real socket, bare JSON out, frames in.

Frames are cut here with code of its own (not the server's), so a mistake in the server's
framing cannot cancel itself out.
"""

import json
import os
import socket
import struct
import sys
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER_DIR = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "demo-server")
if SERVER_DIR not in sys.path:
    sys.path.insert(0, SERVER_DIR)


def parse_header(b):
    """(length, ok) of a 16-byte header read byte by byte."""
    ok = b[0] == 0xFF and b[1] == 0x04 and b[14] == 0xFF and b[15] == 0x05
    return struct.unpack("<i", b[4:8])[0], ok


class ScriptedTerminal:
    def __init__(self, port, host="127.0.0.1"):
        self.sock = socket.create_connection((host, port), timeout=5)
        self.sock.settimeout(None)
        self.chunks = []      # (monotonic time, bytes) as received
        self.buffer = b""     # not yet cut into frames
        self.frames = []      # decoded payloads (bytes), oldest first
        self.skipped = b""    # bytes seen before start marks
        self.eof = False
        self._cond = threading.Condition()
        self._taken = 0
        threading.Thread(target=self._reader, daemon=True).start()

    def _reader(self):
        while True:
            try:
                chunk = self.sock.recv(65536)
            except OSError:
                chunk = b""
            with self._cond:
                if not chunk:
                    self.eof = True
                    self._cond.notify_all()
                    return
                self.chunks.append((time.monotonic(), chunk))
                self.buffer += chunk
                self._cut()
                self._cond.notify_all()

    def _cut(self):
        while True:
            i = self.buffer.find(b"\xff\x04")
            if i < 0 or len(self.buffer) - i < 16:
                return
            length, ok = parse_header(self.buffer[i:i + 16])
            if not ok or length < 0 or length > (1 << 20):
                return  # left for the test to inspect in self.buffer
            if len(self.buffer) - i < 16 + length:
                return
            self.skipped += self.buffer[:i]
            self.frames.append(self.buffer[i + 16:i + 16 + length])
            self.buffer = self.buffer[i + 16 + length:]

    def send_raw(self, data):
        self.sock.sendall(data)

    def send_json(self, obj):
        self.sock.sendall(json.dumps(obj, ensure_ascii=False, indent=2).encode("utf-8"))

    def next_message(self, timeout=3.0):
        """The next frame's JSON (in arrival order); raises TimeoutError when none comes."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while self._taken >= len(self.frames):
                left = deadline - time.monotonic()
                if left <= 0 or self.eof:
                    raise TimeoutError("no frame within %.1f s (eof=%s)" % (timeout, self.eof))
                self._cond.wait(left)
            payload = self.frames[self._taken]
            self._taken += 1
        return json.loads(payload.decode("utf-8"))

    def wait_eof(self, timeout=3.0):
        with self._cond:
            return self._cond.wait_for(lambda: self.eof, timeout)

    def wait_bytes(self, n, timeout=3.0):
        with self._cond:
            return self._cond.wait_for(lambda: sum(len(c) for _, c in self.chunks) >= n, timeout)

    def login(self, username="T001", password="demo"):
        self.send_json({"key": "001", "username": username, "password": password, "serverIp": "127.0.0.1"})
        return self.next_message()

    def status(self, terminal_id=1, group_id=1):
        """Sends the status message as the terminal writes it and returns the answer."""
        self.send_json({"message": "", "query": "", "errorCode": "001",
                        "data": {"serverIp": "127.0.0.1", "terminalId": terminal_id,
                                 "terminalGroupId": group_id, "tasks": []},
                        "list": "", "html": "", "uri": "", "success": "success", "key": "002"})
        return self.next_message()

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


def http(base, path, body=None, method=None, headers=None):
    """(status, headers, body bytes) of one request; errors come back as statuses."""
    data = None if body is None else json.dumps(body).encode("utf-8")
    req = urllib.request.Request(base + path, data=data, method=method or ("POST" if body is not None else "GET"),
                                 headers=headers or {})
    try:
        with urllib.request.urlopen(req, timeout=10) as r:
            return r.status, r.headers, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.headers, e.read()


def admin(base, path, body=None):
    status, _, raw = http(base, "/admin/" + path, body)
    return status, json.loads(raw.decode("utf-8"))


class ServerFixture:
    """An in-process server on free ports, stopped by stop()."""

    def __init__(self, scenario, media_dir=None):
        from demoserver.app import DemoServer
        self.server = DemoServer(scenario, tcp_port=0, http_port=0, media_dir=media_dir)
        self.server.start()
        self.base = "http://127.0.0.1:%d" % self.server.http_port
        self.clients = []

    def terminal(self):
        c = ScriptedTerminal(self.server.tcp_port)
        self.clients.append(c)
        return c

    def events(self, kind=None, **match):
        return [e for e in self.server.records.since(0)
                if (kind is None or e["kind"] == kind) and all(e.get(k) == v for k, v in match.items())]

    def wait_event(self, kind, timeout=3.0, **match):
        deadline = time.monotonic() + timeout
        seen = 0
        while True:
            found = self.events(kind, **match)
            if found:
                return found[0]
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no %s event matching %r" % (kind, match))
            seen = self.server.records.wait(self.server.records.last_seq(), min(left, 0.2))

    def stop(self):
        for c in self.clients:
            c.close()
        self.server.shutdown()
