"""The TCP side: one Connection per terminal, a reader thread and a writer thread each.

The reader cuts the terminal's bare JSON into messages and answers them; everything sent
goes through the connection's writer queue, so faults that pace or hold bytes back never
block the reader, the schedule pusher or an admin request.
"""

import json
import os
import queue
import re
import socket
import threading

from .faults import TCP_TYPES
from .framing import JsonStreamSplitter, encode_frame, frame_header
from .scenario import TerminalScheduleState

_PASSWORD_RE = re.compile(rb'("password"\s*:\s*")((?:[^"\\]|\\.)*)(")')


def mask_password_text(raw):
    """The message text with the value of "password" replaced by asterisks."""
    return _PASSWORD_RE.sub(lambda m: m.group(1) + b"***" + m.group(3), raw)


_NO_FF = bytes(range(255)) + b"\x00"


def garbage_bytes(n):
    """n stray bytes that contain no 0xFF, so no start mark can appear in them (made by
    translation: a hundred megabytes take a moment, not a minute)."""
    return os.urandom(n).translate(_NO_FF)


class Connection:
    def __init__(self, server, sock, peer, conn_id):
        self.server = server
        self.sock = sock
        self.peer = "%s:%d" % peer[:2]
        self.id = conn_id
        self.user = None
        self.logged_in = False
        self.has_schedule = False  # a task list was sent on this login
        self.silent = False
        self.closed = False
        self.sched = TerminalScheduleState()
        self.lock = threading.RLock()  # orders sends and schedule decisions
        self._pending = []              # faults shaping the next frame sent
        self._out = queue.Queue()
        self._writer = threading.Thread(target=self._write_loop, name="tcp-w%d" % conn_id, daemon=True)
        self._reader = threading.Thread(target=self._read_loop, name="tcp-r%d" % conn_id, daemon=True)

    def start(self):
        self._writer.start()
        self._reader.start()

    # -- receiving -------------------------------------------------------------------

    def _read_loop(self):
        rec = self.server.records
        rec.add("connect", conn=self.id, peer=self.peer)
        self.apply_now(self.server.faults.take_tcp("connect", None))
        splitter = JsonStreamSplitter()
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    break
                try:
                    parts = splitter.feed(chunk)
                except ValueError as e:
                    rec.add("garbage", conn=self.id, user=self.user, error=str(e), bytes=len(splitter.pending()))
                    break
                for kind, data in parts:
                    if kind == "garbage":
                        rec.add("garbage", conn=self.id, user=self.user, bytes=len(data),
                                text=data[:200].decode("utf-8", "replace"))
                    else:
                        self._on_message(data)
        except OSError:
            pass
        self.close("peer")

    def _on_message(self, raw):
        try:
            msg = json.loads(raw.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            msg = None
        key = msg.get("key") if isinstance(msg, dict) else None
        shown = msg
        if key == "001" and isinstance(msg, dict) and "password" in msg:
            shown = dict(msg, password="***")
        text = mask_password_text(raw).decode("utf-8", "replace")
        ev = dict(conn=self.id, user=self.user, key=key, text=text, json=shown)
        if key == "001":
            self._on_login(msg, ev)
        elif key == "002":
            self.server.records.add("recv", **ev)
            self.take_faults("status")
            self.send(self.server.task_list_message(self), "status")
        else:
            self.server.records.add("recv", **ev)

    def _on_login(self, msg, ev):
        account = self.server.find_account(msg.get("username"), msg.get("password"))
        with self.lock:
            if account is not None:
                self.user = account["username"]
                self.logged_in = True
                self.has_schedule = False
                self.sched = TerminalScheduleState()
        ev["user"] = self.user
        ev["loginOk"] = account is not None
        self.server.records.add("recv", **ev)
        self.take_faults("login")
        self.send(self.server.login_reply(account), "login")

    # -- faults ----------------------------------------------------------------------

    def take_faults(self, event):
        with self.lock:
            self._pending.extend(self.server.faults.take_tcp(event, self.user))

    def apply_now(self, faults):
        """Faults that act at once: close, silence and stray bytes; the rest wait for
        the next frame this connection sends."""
        with self.lock:
            for f in faults:
                if f["type"] == "close":
                    self._record_fault(f)
                    self._enqueue(("close",))
                elif f["type"] == "silent":
                    self._record_fault(f)
                    self.silent = True
                elif f["type"] == "garbage":
                    self._record_fault(f)
                    self._enqueue(("write", garbage_bytes(f.get("bytes", 24))))
                else:
                    self._pending.append(f)

    def _record_fault(self, f):
        self.server.records.add("fault", conn=self.id, user=self.user, type=f["type"], fault=f["id"])

    # -- sending ---------------------------------------------------------------------

    def send(self, obj, cause):
        """Frames and queues one message, shaped by the faults taken for it."""
        with self.lock:
            faults, self._pending = self._pending, []
            if self.closed:
                return
            kinds = [f["type"] for f in faults]
            for f in faults:
                self._record_fault(f)
            if "close" in kinds:
                self._enqueue(("close",))
                return
            if "silent" in kinds:
                self.silent = True
            if self.silent:
                self.server.records.add("send", conn=self.id, user=self.user, cause=cause,
                                        key=obj.get("key"), json=obj, suppressed=True)
                return
            payload = json.dumps(obj, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
            frame = encode_frame(payload)
            writes = 1
            for f in faults:
                t = f["type"]
                if t == "delay":
                    self._enqueue(("sleep", f.get("ms", 1000) / 1000.0))
                elif t == "oversize":
                    frame = frame_header(f.get("length", 0x7FFFFFF0)) + payload
                elif t == "coalesce":
                    second = f.get("second")
                    second_payload = payload if second is None else \
                        json.dumps(second, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
                    frame = frame + encode_frame(second_payload)
            for f in faults:
                if f["type"] == "garbage":
                    frame = garbage_bytes(f.get("bytes", 24)) + frame
            split = next((f for f in faults if f["type"] == "split"), None)
            if split is not None:
                pause = split.get("delayMs", 5) / 1000.0
                for i in range(len(frame)):
                    self._enqueue(("write", frame[i:i + 1]))
                    if pause > 0 and i + 1 < len(frame):
                        self._enqueue(("sleep", pause))
                writes = len(frame)
            else:
                self._enqueue(("write", frame))
            self.server.records.add("send", conn=self.id, user=self.user, cause=cause, key=obj.get("key"),
                                    json=obj, faults=kinds, bytes=len(frame), writes=writes)

    def send_raw(self, data, cause):
        with self.lock:
            if self.closed:
                return
            self._enqueue(("write", data))
            self.server.records.add("send", conn=self.id, user=self.user, cause=cause, raw=data.hex(),
                                    bytes=len(data), writes=1)

    def _enqueue(self, item):
        self._out.put(item)

    def _write_loop(self):
        while True:
            item = self._out.get()
            if item[0] == "stop":
                return
            if item[0] == "sleep":
                threading.Event().wait(item[1])
            elif item[0] == "close":
                self.close("server")
                return
            else:
                try:
                    self.sock.sendall(item[1])
                except OSError:
                    self.close("peer")
                    return

    def close(self, by):
        with self.lock:
            if self.closed:
                return
            self.closed = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        self._out.put(("stop",))
        self.server.forget(self)
        self.server.records.add("disconnect", conn=self.id, user=self.user, by=by)


assert set(TCP_TYPES) == {"close", "silent", "garbage", "split", "coalesce", "oversize", "delay"}
