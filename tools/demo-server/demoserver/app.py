"""The server object: scenario state shared by the TCP side, the HTTP side and the
control interface, plus the two listeners and the schedule pusher."""

import copy
import itertools
import json
import os
import socket
import threading

from .faults import FaultBook
from .records import Records
from .scenario import Clock, Timeline, build_task_list, expand, head_changed, load_scenario, task_json
from .terminals import Connection


class DemoServer:
    def __init__(self, scenario, host="127.0.0.1", tcp_port=9000, http_port=8080, media_dir=None,
                 advertise_host=None, echo=None):
        self.scenario = load_scenario(scenario)
        self.clock = Clock()
        self.records = Records(self.clock, echo=echo)
        self.faults = FaultBook()
        self.host = host
        self.advertise_host = advertise_host or (host if host not in ("0.0.0.0", "") else "127.0.0.1")
        self.media_dir = os.path.abspath(media_dir) if media_dir else None
        self.lock = threading.RLock()  # guards the fields below and the connection table
        self.timeline = Timeline(self.scenario["schedule"], self.clock.now_ms())
        self.lockscreen = bool(self.scenario["lockscreen"])
        self.update = self.scenario["update"]
        self.live_down = set()  # names of live streams switched off
        self.connections = {}
        self._ids = itertools.count(1)
        self._stop = threading.Event()
        self._threads = []

        self.tcp = socket.create_server((host, tcp_port), reuse_port=False)
        self.tcp_port = self.tcp.getsockname()[1]
        from .web import make_http_server  # late: web imports this module's users
        self.http = make_http_server(self, host, http_port)
        self.http_port = self.http.server_address[1]
        for f in self.scenario["faults"]:
            self.faults.add(f, store=f.get("on") != "now")

    # -- texts that depend on the bound ports -------------------------------------------

    def ctx(self):
        base = "http://%s:%d" % (self.advertise_host, self.http_port)
        return {"http": base, "host": self.advertise_host, "httpPort": self.http_port, "tcpPort": self.tcp_port}

    def expand(self, text):
        return expand(text, self.ctx())

    # -- protocol answers ---------------------------------------------------------------

    def find_account(self, username, password):
        for a in self.scenario["accounts"]:
            if a.get("username") == username and a.get("password") == password and username is not None:
                return a
        return None

    def update_notice(self):
        with self.lock:
            u = self.update
        if not u:
            return None
        return {"version": u.get("version", ""), "url": self.expand(u.get("url", ""))}

    def login_reply(self, account):
        if account is None:
            return {"key": "001", "success": False, "message": "用户名或密码错误", "errorCode": "1001", "data": None}
        data = {
            "playUrl": self.expand(account.get("playUrl", self.scenario["playUrl"])),
            "terminalId": account.get("terminalId", 1),
            "terminalGroupId": account.get("terminalGroupId", 1),
            "videoUrl": self.expand(account.get("videoUrl", self.scenario["videoUrl"])),
        }
        upd = self.update_notice()
        if upd is not None and (self.update or {}).get("inLogin", False):
            data["update"] = upd
        return {"key": "001", "success": True, "message": "登录成功", "errorCode": "0", "data": data}

    def task_list_message(self, conn):
        """The "002" answer for one connection at this moment (updates its state)."""
        if not conn.logged_in:
            return {"key": "002", "success": False, "errorCode": "401", "message": "未登录", "data": None}
        with self.lock:
            timeline, lockscreen = self.timeline, self.lockscreen
        ctx = self.ctx()
        with conn.lock:
            conn.has_schedule = True
            now = self.clock.now_ms()
            tasks = build_task_list(timeline, now, conn.sched, self.scenario["leadMs"], self.scenario["endMode"])
            data = {"lockscreen": lockscreen, "tasks": [task_json(o, st, ctx) for o, st in tasks]}
        upd = self.update_notice()
        if upd is not None and (self.update or {}).get("inStatus", True):
            data["update"] = upd
        return {"key": "002", "success": True, "errorCode": "0", "message": "", "data": data}

    def push(self, conn, cause="push"):
        with conn.lock:
            conn.send(self.task_list_message(conn), cause)

    def _push_loop(self):
        while not self._stop.wait(0.1):
            if not self.scenario["pushOnChange"]:
                continue
            with self.lock:
                conns, timeline = list(self.connections.values()), self.timeline
            for c in conns:
                with c.lock:
                    # Only connections that asked once: right after the login reply the
                    # terminal asks by itself, and a push then would only crowd it.
                    if c.has_schedule and not c.closed and head_changed(timeline, self.clock.now_ms(), c.sched,
                                                                     self.scenario["leadMs"]):
                        self.push(c, "push")

    # -- connections ----------------------------------------------------------------------

    def _accept_loop(self):
        while not self._stop.is_set():
            try:
                sock, peer = self.tcp.accept()
            except OSError:
                return
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            conn = Connection(self, sock, peer, next(self._ids))
            with self.lock:
                self.connections[conn.id] = conn
            conn.start()

    def forget(self, conn):
        with self.lock:
            self.connections.pop(conn.id, None)

    def matching(self, user=None, conn_id=None):
        with self.lock:
            return [c for c in self.connections.values()
                    if (user is None or c.user == user) and (conn_id is None or c.id == conn_id)]

    # -- control -------------------------------------------------------------------------

    def set_schedule(self, schedule, origin="now"):
        now = self.clock.now_ms()
        with self.lock:
            base = now if origin == "now" else self.timeline.origin
            self.timeline = Timeline(schedule, base)
            self.scenario["schedule"] = copy.deepcopy(schedule)

    def preview(self, conn=None):
        """The task list a fresh connection would get now (no state touched)."""
        from .scenario import TerminalScheduleState
        with self.lock:
            timeline = self.timeline
        now = self.clock.now_ms()
        tasks = build_task_list(timeline, now, TerminalScheduleState(), self.scenario["leadMs"], "empty")
        return [task_json(o, st, self.ctx()) for o, st in tasks]

    def state(self):
        with self.lock:
            conns = [{"conn": c.id, "peer": c.peer, "user": c.user, "loggedIn": c.logged_in, "silent": c.silent}
                     for c in self.connections.values()]
            lockscreen, update, down = self.lockscreen, self.update, sorted(self.live_down)
        return {"host": self.host, "tcpPort": self.tcp_port, "httpPort": self.http_port, "now": self.clock.now_ms(),
                "origin": self.timeline.origin, "terminals": conns, "lockscreen": lockscreen, "update": update,
                "liveDown": down, "tasks": self.preview(), "faults": self.faults.pending(), "http": self.ctx()["http"]}

    # -- life ------------------------------------------------------------------------------

    def start(self):
        for target, name in ((self._accept_loop, "tcp-accept"), (lambda: self.http.serve_forever(0.1), "http"),
                             (self._push_loop, "push")):
            t = threading.Thread(target=target, name=name, daemon=True)
            t.start()
            self._threads.append(t)

    def ready_info(self):
        return {"event": "ready", "host": self.host, "tcpPort": self.tcp_port, "httpPort": self.http_port,
                "http": self.ctx()["http"], "pid": os.getpid()}

    def request_stop(self):
        """Ends wait_stopped(); main then shuts everything down."""
        self._stop.set()

    def wait_stopped(self, timeout=None):
        return self._stop.wait(timeout)

    def shutdown(self):
        self._stop.set()
        try:
            self.tcp.shutdown(socket.SHUT_RDWR)  # wakes the blocked accept()
        except OSError:
            pass
        try:
            self.tcp.close()
        except OSError:
            pass
        self.http.shutdown()
        self.http.server_close()
        for c in self.matching():
            c.close("server")


def dumps(obj):
    return json.dumps(obj, ensure_ascii=False)
