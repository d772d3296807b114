"""The HTTP side: pages the terminal's browser loads, media, live HLS, update packages,
and the control interface under /admin/ (answered for loopback clients only)."""

import ipaddress
import json
import math
import mimetypes
import os
import posixpath
import re
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from .faults import FaultError
from .scenario import ScenarioError

PAGES_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "pages")
MAX_BODY = 1 << 20
LIVE_WINDOW = 4  # segments listed in a live playlist

mimetypes.add_type("video/mp4", ".mp4")
mimetypes.add_type("video/webm", ".webm")
mimetypes.add_type("video/mp2t", ".ts")
mimetypes.add_type("application/vnd.apple.mpegurl", ".m3u8")


def script_json(value):
    """JSON that is safe inside an inline <script> element."""
    return json.dumps(value, ensure_ascii=False).replace("<", "\\u003c").replace(">", "\\u003e") \
        .replace("&", "\\u0026").replace("\u2028", "\\u2028").replace("\u2029", "\\u2029")


def inside(folder, rel):
    """The real path of `rel` under `folder`, or None when it would leave the folder."""
    if folder is None:
        return None
    root = os.path.realpath(folder)
    path = os.path.realpath(os.path.join(root, rel.lstrip("/")))
    if path != root and not path.startswith(root + os.sep):
        return None
    return path


class HlsSource:
    """Segments of the generated HLS rendition, replayed as an endless live stream."""

    def __init__(self, media_dir):
        self.segments = []  # (duration s, file path)
        index = os.path.join(media_dir or "", "hls", "index.m3u8")
        if not os.path.isfile(index):
            return
        dur = None
        with open(index, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line.startswith("#EXTINF:"):
                    dur = float(line[8:].split(",")[0])
                elif line and not line.startswith("#") and dur is not None:
                    self.segments.append((dur, os.path.join(media_dir, "hls", line)))
                    dur = None
        self.t0 = time.monotonic()

    def playlist(self, name):
        n = len(self.segments)
        avg = sum(d for d, _ in self.segments) / n
        first = int((time.monotonic() - self.t0) / avg)
        target = int(math.ceil(max(d for d, _ in self.segments)))
        lines = ["#EXTM3U", "#EXT-X-VERSION:3", "#EXT-X-TARGETDURATION:%d" % target,
                 "#EXT-X-MEDIA-SEQUENCE:%d" % first, "#EXT-X-DISCONTINUITY-SEQUENCE:%d" % (first // n)]
        for i in range(first, first + LIVE_WINDOW):
            if i % n == 0 and i != first:
                lines.append("#EXT-X-DISCONTINUITY")
            lines.append("#EXTINF:%.3f," % self.segments[i % n][0])
            lines.append("%s/%d.ts" % (urllib.parse.quote(name), i))
        return ("\n".join(lines) + "\n").encode()

    def segment(self, index):
        return self.segments[index % len(self.segments)][1] if self.segments else None


def make_http_server(app, host, port):
    server = ThreadingHTTPServer((host, port), Handler)
    server.daemon_threads = True
    server.app = app
    server.hls = HlsSource(app.media_dir)
    return server


class Handler(BaseHTTPRequestHandler):
    server_version = "KestrovDemo/1.0"
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):  # the record replaces the default stderr log
        pass

    @property
    def app(self):
        return self.server.app

    # -- plumbing ------------------------------------------------------------------------

    def do_HEAD(self):
        self._dispatch(head=True)

    def do_GET(self):
        self._dispatch()

    def do_POST(self):
        self._dispatch()

    def _dispatch(self, head=False):
        self._head = head
        self._sent = 0
        self._status = 0
        self._fault = None
        url = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(url.path)
        self._path = path
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        admin = path.startswith("/admin/")
        try:
            if admin:
                self._admin(path, query)
            else:
                self._route(path, query)
        except (BrokenPipeError, ConnectionResetError):
            pass
        if not admin:
            self.app.records.add("http", method=self.command, path=path, query=query, rawQuery=url.query,
                                 status=self._status, bytes=self._sent, fault=self._fault,
                                 range=self.headers.get("Range"), userAgent=self.headers.get("User-Agent"),
                                 peer="%s:%d" % self.client_address[:2])

    def _reply(self, status, body=b"", ctype="text/plain; charset=utf-8", headers=None):
        self._status = status
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if not self._head and body:
            self.wfile.write(body)
            self._sent = len(body)

    def _json(self, status, obj):
        self._reply(status, json.dumps(obj, ensure_ascii=False).encode("utf-8"), "application/json; charset=utf-8")

    def _not_found(self):
        self._reply(404, b"not found\n")

    # -- pages and files -------------------------------------------------------------------

    def _route(self, path, query):
        if path in ("/", "/index.html"):
            return self._page("index.html", {"scenario": self.app.scenario.get("name", ""),
                                             "notices": sorted(self.app.scenario["notices"])})
        if path == "/catalogue.html":
            videos = [dict(v, url=self.app.expand(v.get("url", ""))) for v in self.app.scenario["videos"]]
            return self._page("catalogue.html", {"videos": videos})
        m = re.fullmatch(r"/notice(?:\.html|/([^/]+?)(?:\.html)?)", path)
        if m:
            name = m.group(1) or (query.get("id") or [""])[0]
            notice = self.app.scenario["notices"].get(name)
            if notice is None:
                notice = {"title": name or "通知", "body": ""}
            return self._page("notice.html", {"id": name, "notice": notice})
        if path == "/player.html":
            return self._page("player.html", {"streams": self.app.scenario.get("streams", {}),
                                              "down": sorted(self.app.live_down)})
        if path.startswith("/media/"):
            return self._file(self.app.media_dir, path[len("/media/"):])
        if path.startswith("/packages/"):
            return self._file(self.app.scenario.get("packages"), path[len("/packages/"):])
        m = re.fullmatch(r"/live/([^/]+)\.m3u8", path)
        if m:
            return self._live_playlist(m.group(1))
        m = re.fullmatch(r"/live/([^/]+)/(\d+)\.ts", path)
        if m:
            return self._live_segment(m.group(1), int(m.group(2)))
        self._not_found()

    def _page(self, name, config):
        with open(os.path.join(PAGES_DIR, name), encoding="utf-8") as f:
            html = f.read()
        html = html.replace("/*CONFIG*/null", script_json(config))
        self._reply(200, html.encode("utf-8"), "text/html; charset=utf-8")

    def _live_playlist(self, name):
        if name in self.app.live_down or not self.server.hls.segments:
            return self._not_found()
        self._reply(200, self.server.hls.playlist(name), "application/vnd.apple.mpegurl")

    def _live_segment(self, name, index):
        if name in self.app.live_down or not self.server.hls.segments:
            return self._not_found()
        self._send_file(self.server.hls.segment(index))

    def _file(self, folder, rel):
        path = inside(folder, rel)
        if path is None or not os.path.isfile(path):
            return self._not_found()
        self._send_file(path)

    def _send_file(self, path):
        size = os.path.getsize(path)
        start, end, status = 0, size - 1, 200
        rng = self.headers.get("Range")
        m = re.fullmatch(r"bytes=(\d*)-(\d*)", rng.strip()) if rng else None
        if m and (m.group(1) or m.group(2)):
            if m.group(1):
                start = int(m.group(1))
                end = min(int(m.group(2)), size - 1) if m.group(2) else size - 1
            else:
                start = max(0, size - int(m.group(2)))
            if start >= size or start > end:
                self._reply(416, b"", headers={"Content-Range": "bytes */%d" % size})
                return
            status = 206
        faults = [] if self._head else self.app.faults.take_http(self._path)  # a HEAD leaves them for the GET
        fault = faults[0] if faults else None
        if fault is not None:
            self._fault = fault["type"]
            self.app.records.add("fault", type=fault["type"], fault=fault["id"], path=self.path)
            if fault["type"] == "status":
                return self._reply(fault.get("status", 500))
        length = end - start + 1
        self._status = status
        self.send_response(status)
        self.send_header("Content-Type", mimetypes.guess_type(path)[0] or "application/octet-stream")
        self.send_header("Content-Length", str(length))
        self.send_header("Accept-Ranges", "bytes")
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        self.end_headers()
        if self._head:
            return
        limit = length
        if fault is not None:
            limit = min(length, fault.get("afterBytes", length // 2))
        with open(path, "rb") as f:
            f.seek(start)
            while self._sent < limit:
                block = f.read(min(65536, limit - self._sent))
                if not block:
                    break
                self.wfile.write(block)
                self._sent += len(block)
        if fault is not None and fault["type"] == "stall":
            self.wfile.flush()
            # Hold the connection open and silent until the client gives up or time runs out.
            deadline = time.monotonic() + fault.get("holdMs", 600000) / 1000.0
            self.connection.settimeout(0.2)
            while time.monotonic() < deadline and not self.app._stop.is_set():
                try:
                    if self.connection.recv(1) == b"":
                        break
                except TimeoutError:
                    continue
                except OSError:
                    break
            self.close_connection = True

    # -- control interface -------------------------------------------------------------------

    def _body(self):
        n = int(self.headers.get("Content-Length") or 0)
        if n > MAX_BODY:
            raise ValueError("body too large")
        raw = self.rfile.read(n) if n else b""
        return json.loads(raw.decode("utf-8")) if raw.strip() else {}

    def _admin(self, path, query):
        try:
            peer = ipaddress.ip_address(self.client_address[0])
        except ValueError:
            peer = None
        if peer is None or not peer.is_loopback:
            return self._json(403, {"error": "the control interface answers loopback clients only"})
        app = self.app
        try:
            body = self._body() if self.command == "POST" else {}
            if not isinstance(body, dict):
                raise ValueError("the request body must be a JSON object")
            if path == "/admin/state":
                return self._json(200, app.state())
            if path == "/admin/events":
                since = int((query.get("since") or ["0"])[0])
                wait = min(float((query.get("wait") or ["0"])[0]), 30.0)
                if wait > 0:
                    app.records.wait(since, wait)
                last = app.records.last_seq()
                events = [e for e in app.records.since(since) if e["seq"] <= last
                          and all(str(e.get(k)) == v[0] for k, v in query.items() if k in ("kind", "user", "key"))]
                return self._json(200, {"events": events, "last": last})
            if self.command != "POST":
                return self._json(405, {"error": "use POST"})
            if path == "/admin/schedule":
                app.set_schedule(body.get("schedule", body), body.get("origin", "now"))
                app.records.add("admin", action="schedule")
                return self._json(200, {"ok": True, "tasks": app.preview()})
            if path == "/admin/lockscreen":
                with app.lock:
                    app.lockscreen = bool(body.get("value", True))
                app.records.add("admin", action="lockscreen", value=app.lockscreen)
                return self._json(200, {"ok": True})
            if path == "/admin/update":
                with app.lock:
                    app.update = None if body.get("clear") or not body else body
                app.records.add("admin", action="update", value=app.update)
                return self._json(200, {"ok": True})
            if path == "/admin/fault":
                on_now = body.get("on", "now") == "now" and body.get("type") not in ("stall", "truncate", "status")
                f = app.faults.add(body, store=not on_now)
                applied = 0
                if on_now:
                    for c in app.matching(user=body.get("user"), conn_id=body.get("conn")):
                        c.apply_now([f])
                        applied += 1
                app.records.add("admin", action="fault", fault=f)
                return self._json(200, {"ok": True, "id": f["id"], "applied": applied})
            if path == "/admin/faults/clear":
                return self._json(200, {"ok": True, "cleared": app.faults.clear()})
            if path == "/admin/send":
                return self._admin_send(body)
            if path == "/admin/push":
                conns = app.matching(user=body.get("user"), conn_id=body.get("conn"))
                for c in conns:
                    if c.logged_in:
                        app.push(c, "admin")
                return self._json(200, {"ok": True, "sent": len(conns)})
            if path == "/admin/live":
                name = body.get("name", "")
                with app.lock:
                    (app.live_down.discard if body.get("up", True) else app.live_down.add)(name)
                app.records.add("admin", action="live", name=name, up=body.get("up", True))
                return self._json(200, {"ok": True})
            if path == "/admin/clock":
                app.clock.advance(int(body.get("advanceMs", 0)))
                return self._json(200, {"ok": True, "now": app.clock.now_ms()})
            if path == "/admin/accounts":
                with app.lock:
                    app.scenario["accounts"] = list(body.get("accounts", []))
                return self._json(200, {"ok": True})
            if path == "/admin/shutdown":
                self._json(200, {"ok": True})
                threading.Thread(target=app.request_stop, daemon=True).start()
                return
            return self._json(404, {"error": "unknown control request"})
        except (ValueError, TypeError, KeyError, FaultError, ScenarioError) as e:
            return self._json(400, {"error": str(e)})

    def _admin_send(self, body):
        from .framing import encode_frame
        app = self.app
        conns = app.matching(user=body.get("user"), conn_id=body.get("conn"))
        for c in conns:
            if "json" in body:
                if not isinstance(body["json"], dict):
                    raise ValueError("json must be an object")
                c.send(body["json"], "admin")
            elif "text" in body:
                c.send_raw(encode_frame(str(body["text"]).encode("utf-8")), "admin")
            elif "hex" in body:
                c.send_raw(bytes.fromhex(body["hex"]), "admin")
            else:
                raise ValueError("give json, text or hex")
        return self._json(200, {"ok": True, "sent": len(conns)})
