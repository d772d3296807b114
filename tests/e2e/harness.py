"""End-to-end harness: real programs, a real X server, the demo server, real files.

Python 3 standard library only (Debian's /usr/bin/python3). Everything it starts it
stops again, by process id, in reverse order; nothing is found or ended by name.

Typical use (see test_harness.py for a complete run)::

    import harness
    with harness.Harness() as h:                      # dist: $KESTROV_DIST_DIR or build/dist
        h.start_display()                             # Xvfb on a free display, DISPLAY for programs
        srv = h.start_server({"schedule": {"tasks": [
            {"atMs": 0, "durationMs": 60000, "type": "notice", "url": "{http}/notice/red"}]},
            "notices": {"red": {"title": "red", "background": "#ff0000"}}})
        prog = h.program_folder("t1", server=srv)     # copy of dist + Setting.ini for srv
        p = h.start_program(prog)                     # KestrovShow from that folder
        srv.wait_event("recv", key="001", timeout=20) # server record: the login arrived
        h.wait_log(prog, "接收到-》", timeout=20)      # the program's own log (GBK, CR LF)
        srv.wait_event("http", path="/notice/red", timeout=30)
        shot = h.screenshot("notice.png")             # import -window root
        assert h.pixel(shot, 640, 360) == (255, 0, 0)
    # leaving the block stops the program, the server and Xvfb

API
---
Harness(dist_dir=None, root=None, keep=False)
    dist_dir: the installed program folder to copy programs from (default
    $KESTROV_DIST_DIR, else <repo>/build/dist). root: a folder for everything this run
    makes (default a fresh temporary folder, removed at close unless keep or
    $KESTROV_E2E_KEEP is set, or the with-block ends by an exception: then its path is
    printed on stderr). Use as a context manager, or call close().
  .start_display(width=1280, height=720) -> ":N"     Xvfb with -displayfd (no fixed number)
  .start_tray() -> Process                         trayer, a system tray for QSystemTrayIcon
  .start_server(scenario, media_dir=None, tcp_port=0, http_port=0) -> Server
        scenario: dict or path of a JSON file (see tools/demo-server/README.md); ports are 0
        (any) unless given (a server coming back where it was) and read back from the
        server's ready file. media_dir defaults to
        $KESTROV_MEDIA_DIR; make_media() makes it.
  .make_media(out_dir=None) -> path                 tools/demo-server/make-media (idempotent)
  .start_rtmp(name="test", media=None) -> RtmpStream
        nginx with the RTMP module on a free 127.0.0.1 port and ffmpeg publishing `media`
        (default test.mp4 of the media folder) in an endless loop; returns once the stream
        can be played. RtmpStream: .url ("rtmp://127.0.0.1:PORT/live/NAME"), .nginx,
        .publisher (stop it to end the broadcast; start_publisher() starts it again).
  .start_rtsp(port=0, parameter_sets="sdp") -> RtspCamera
        GStreamer's RTSP server (rtsp_camera.py) on 127.0.0.1 with moving bars in H.264;
        returns once it listens. RtspCamera: .url ("rtsp://127.0.0.1:PORT/cam"), .port,
        .process; .stop() ends it (the camera gone), .start() brings it back on its port.
        parameter_sets "sdp": SPS/PPS only in the session description; "inband": also
        before every key frame.
  .start_http_stream(media=None, port=0) -> HttpStream
        cvlc as user nobody serving `media` (default test.mp4) in a loop as MPEG-TS over
        HTTP; returns once it answers. HttpStream: .url, .port, .process, .stop(), .start().
  .program_folder(name, server=None, user="T001", password="demo", settings=None,
                  files=None) -> path
        copies the dist folder's programs and data (not its Setting.ini, Update.ini, Log,
        doc, Update) into root/name, then writes Setting.ini: [Svr] Host/Port/SvrUser/
        Password for `server` when given, [APP] AutoHide=0, and `settings`
        ({section: {key: value}}, None deletes a key). Copies, not links: the programs find
        their folder through their own path, and an update must not write into dist.
  .write_settings(folder, settings)                 edits Setting.ini (GBK, CR LF), keeps the rest
  .read_settings(folder) -> {section: {key: value}}
  .start_program(folder, exe="KestrovShow", args=(), env=None, isolate=True, settle=1.0, wrap=())
        -> Process
        runs folder/exe (through `wrap`, a command that ends by running the program's path
        and arguments in the same process, e.g. unshare) with DISPLAY, QTWEBENGINE_DISABLE_SANDBOX=1 when root, and (isolate)
        HOME, XDG_*_HOME, XDG_RUNTIME_DIR and TMPDIR inside root/name.home so runs share no
        state. stdout/stderr go to root/<exe>-<n>.out|.err. A program that ends within
        `settle` seconds is an error (0: do not wait); pass settle=0 for programs that are
        meant to end by themselves (the updater, the closer).
        KestrovShow runs once per user (its instance lock is per uid, not per HOME): CTest
        tests that start it carry RESOURCE_LOCK "kestrov_terminal;kestrov_instance" (the
        name tests/dm uses too) so they never overlap.
  .log_text(folder) -> str                          all of folder/Log/*.log, GBK decoded, LF ends
  .log_entries(folder) -> [(stamp, kind, text)]     kind "提示" or "错误"
  .wait_log(folder, pattern, timeout=30, after=0) -> re.Match
        pattern: a plain text or a compiled regex, searched in log_text from offset `after`
        (use match.end() of an earlier wait to look only at newer lines).
  .wait_file(path, timeout=30, predicate=None) -> path
  .wait_until(fn, timeout=30, interval=0.1, what="") -> fn's first true value
  .screenshot(name="screen.png") -> path            the whole display, into root
  .pixel(path, x, y) -> (r, g, b)
  .colour_count(path, x, y, w, h, rgb, tolerance=40) -> int   pixels of a region near rgb
  .click(x, y, button=1) / .xdotool(*args) -> stdout           input on the display
  .stop(process, grace=5)                           SIGTERM, then SIGKILL after grace seconds
  .close()                                          stops everything started, newest first

Server (returned by start_server)
  .tcp_port, .http_port, .base ("http://127.0.0.1:PORT"), .pid, .process
  .state() / .events(kind=None, since=0, **match) / .wait_event(kind, timeout=30,
        predicate=None, since=0, **match) -> event (long-polls the record)
  .set_schedule(schedule, origin="now") / .fault(**fields) / .clear_faults() /
  .send(json=None, text=None, hex=None, user=None) / .push(user=None) /
  .set_update(version, url) / .clear_update() / .set_lockscreen(bool) /
  .live(name, up) / .advance_clock(ms) / .get(path) -> (status, bytes)

Process: .pid, .popen, .name, .out, .err, .alive()

Failures raise HarnessError with what was awaited; wait_* add the tail of the relevant
log or record to the message so a failing test says what it saw.
"""

import ctypes
import ctypes.util
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SERVER_DIR = os.path.join(REPO, "tools", "demo-server")
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
RUNTIME_NAMES = {"setting.ini", "update.ini", "log", "doc", "update", "updates.zip"}


class HarnessError(AssertionError):
    pass


class RtmpStream:
    def __init__(self, harness, url, nginx, media):
        self.harness, self.url, self.nginx, self.media = harness, url, nginx, media
        self.publisher = None

    def start_publisher(self):
        self.publisher = self.harness._spawn(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-re",
                                              "-stream_loop", "-1", "-i", self.media, "-c", "copy", "-f", "flv",
                                              self.url], "rtmp-publisher")
        return self.publisher


class RtspCamera:
    def __init__(self, harness, port, parameter_sets):
        self.harness, self.port, self.parameter_sets = harness, port, parameter_sets
        self.process, self.url = None, None

    def start(self):
        ready = os.path.join(self.harness.root, "rtsp-%d.ready" % len(self.harness._started))
        self.process = self.harness._spawn([PYTHON, os.path.join(HERE, "rtsp_camera.py"), "--port", str(self.port),
                                            "--ready", ready, "--parameter-sets", self.parameter_sets], "rtsp-camera")
        proc = self.process

        def ready_or_ended():
            if not proc.alive():
                raise HarnessError("rtsp camera ended: %s" % open(proc.err, errors="replace").read()[-800:])
            return os.path.exists(ready)
        self.harness.wait_until(ready_or_ended, 20, what="rtsp camera listening")
        with open(ready) as f:
            self.port = int(f.read())
        self.url = "rtsp://127.0.0.1:%d/cam" % self.port
        return self

    def stop(self):
        if self.process is not None:
            self.harness.stop(self.process)
            self.process = None


class HttpStream:
    """cvlc refuses to run as root: it runs as nobody, from a copy of the media it can read.
    --sout-keep: without it every round of the loop ends the stream for its clients."""

    def __init__(self, harness, media, port):
        self.harness, self.port = harness, port
        folder = tempfile.mkdtemp(prefix="kestrov-http-stream-")
        os.chmod(folder, 0o755)
        self.media = os.path.join(folder, os.path.basename(media))
        shutil.copyfile(media, self.media)
        os.chmod(self.media, 0o644)
        harness._cleanup.append(folder)
        self.process, self.url = None, None

    def start(self):
        if not self.port:
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", 0))
                self.port = probe.getsockname()[1]
        self.url = "http://127.0.0.1:%d/s.ts" % self.port
        cmd = ["cvlc", "-q", "--no-video-title-show", "--loop", "--sout-keep", self.media, "--sout",
               "#standard{access=http,mux=ts,dst=127.0.0.1:%d/s.ts}" % self.port]
        if os.geteuid() == 0:
            cmd = ["runuser", "-u", "nobody", "--"] + cmd
        self.process = self.harness._spawn(cmd, "http-stream", env=dict(os.environ, HOME="/tmp"))
        proc, port = self.process, self.port

        def listening():
            if not proc.alive():
                raise HarnessError("cvlc ended: %s" % open(proc.err, errors="replace").read()[-800:])
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", port)) == 0
        self.harness.wait_until(listening, 20, what="cvlc http stream on port %d" % port)
        return self

    def stop(self):
        if self.process is not None:
            self.harness.stop(self.process)
            self.process = None


class Process:
    def __init__(self, popen, name, out=None, err=None):
        self.popen, self.pid, self.name, self.out, self.err = popen, popen.pid, name, out, err

    def alive(self):
        return self.popen.poll() is None

    def __repr__(self):
        return "Process(%s, pid %d)" % (self.name, self.pid)


# Setting.ini: GBK, CR LF; the same reader/writer scripts/demo uses.
if SERVER_DIR not in sys.path:
    sys.path.insert(0, SERVER_DIR)
from demoserver.inifile import read_ini, write_ini  # noqa: E402


# -- the demo server --------------------------------------------------------------------------

class Server:
    def __init__(self, process, info):
        self.process, self.pid = process, process.pid
        self.tcp_port, self.http_port = info["tcpPort"], info["httpPort"]
        self.base = "http://127.0.0.1:%d" % self.http_port

    def _request(self, path, body=None):
        data = None if body is None else json.dumps(body).encode("utf-8")
        req = urllib.request.Request(self.base + path, data=data, method="POST" if data is not None else "GET")
        try:
            with urllib.request.urlopen(req, timeout=40) as r:
                return r.status, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def get(self, path):
        """(status, body) of a GET on the web side."""
        return self._request(path)

    def admin(self, what, body=None):
        status, raw = self._request("/admin/" + what, body)
        reply = json.loads(raw.decode("utf-8"))
        if status != 200:
            raise HarnessError("admin %s: %s" % (what, reply.get("error")))
        return reply

    def state(self):
        return self.admin("state")

    def events(self, kind=None, since=0, **match):
        evs = self.admin("events?since=%d" % since)["events"]
        return [e for e in evs if (kind is None or e["kind"] == kind)
                and all(e.get(k) == v for k, v in match.items())]

    def wait_event(self, kind=None, timeout=30, predicate=None, since=0, **match):
        deadline = time.monotonic() + timeout
        seen = since
        while True:
            left = deadline - time.monotonic()
            reply = self.admin("events?since=%d&wait=%.1f" % (seen, max(0.0, min(left, 5.0))))
            for e in reply["events"]:
                if (kind is None or e["kind"] == kind) and all(e.get(k) == v for k, v in match.items()) \
                        and (predicate is None or predicate(e)):
                    return e
            seen = reply["last"]
            if time.monotonic() >= deadline:
                tail = [{k: v for k, v in e.items() if k not in ("json", "text")} for e in self.events(since=since)[-8:]]
                raise HarnessError("no %s event matching %r within %ss; last events: %s"
                                   % (kind, match, timeout, json.dumps(tail, ensure_ascii=False)))

    def set_schedule(self, schedule, origin="now"):
        return self.admin("schedule", {"schedule": schedule, "origin": origin})

    def fault(self, **fields):
        return self.admin("fault", fields)

    def clear_faults(self):
        return self.admin("faults/clear", {})

    def send(self, json=None, text=None, hex=None, user=None):
        body = {"user": user} if user else {}
        for k, v in (("json", json), ("text", text), ("hex", hex)):
            if v is not None:
                body[k] = v
        return self.admin("send", body)

    def push(self, user=None):
        return self.admin("push", {"user": user} if user else {})

    def set_update(self, version, url, in_status=True, in_login=False):
        return self.admin("update", {"version": version, "url": url, "inStatus": in_status, "inLogin": in_login})

    def clear_update(self):
        return self.admin("update", {"clear": True})

    def set_lockscreen(self, value):
        return self.admin("lockscreen", {"value": bool(value)})

    def live(self, name, up):
        return self.admin("live", {"name": name, "up": bool(up)})

    def advance_clock(self, ms):
        return self.admin("clock", {"advanceMs": int(ms)})


# -- the harness --------------------------------------------------------------------------------

class Harness:
    def __init__(self, dist_dir=None, root=None, keep=False):
        self.dist_dir = dist_dir or os.environ.get("KESTROV_DIST_DIR") or os.path.join(REPO, "build", "dist")
        self.keep = keep or bool(os.environ.get("KESTROV_E2E_KEEP"))
        self._own_root = root is None
        self.root = root or tempfile.mkdtemp(prefix="kestrov-e2e-")
        os.makedirs(self.root, exist_ok=True)
        self.display = None
        self._started = []  # Process, oldest first
        self._cleanup = []  # folders made outside root

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, tb):
        if exc_type is not None and self._own_root and not self.keep:
            # A failing test leaves its logs, settings and screenshots for a look.
            self.keep = True
            sys.stderr.write("harness: kept %s for inspection\n" % self.root)
        self.close()
        return False

    # -- processes --------------------------------------------------------------------------

    def _spawn(self, cmd, name, env=None, cwd=None, stdout=None):
        out = os.path.join(self.root, "%s-%d.out" % (name, len(self._started)))
        err = out[:-4] + ".err"
        with open(out, "wb") as fo, open(err, "wb") as fe:
            popen = subprocess.Popen(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                     stdout=stdout or fo, stderr=fe, start_new_session=True)
        proc = Process(popen, name, out, err)
        self._started.append(proc)
        return proc

    def stop(self, proc, grace=5.0):
        """SIGTERM, then SIGKILL after `grace` seconds; then whatever is left of the process
        group the harness created for it (helpers such as browser processes)."""
        if proc.alive():
            try:
                os.kill(proc.pid, signal.SIGTERM)
                proc.popen.wait(grace)
            except subprocess.TimeoutExpired:
                os.kill(proc.pid, signal.SIGKILL)
                proc.popen.wait(5)
            except ProcessLookupError:
                pass
        try:
            os.killpg(proc.pid, signal.SIGKILL)  # the group is ours: start_new_session
        except (ProcessLookupError, PermissionError):
            pass
        if proc in self._started:
            self._started.remove(proc)

    def close(self):
        for proc in reversed(list(self._started)):
            self.stop(proc)
        for folder in self._cleanup:
            shutil.rmtree(folder, ignore_errors=True)
        self._cleanup = []
        if self._own_root and not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)

    # -- display ----------------------------------------------------------------------------

    def start_display(self, width=1280, height=720):
        """Starts Xvfb on a display number it picks itself; sets self.display."""
        if shutil.which("Xvfb") is None:
            raise HarnessError("Xvfb is missing (scripts/setup installs xvfb)")
        r, w = os.pipe()
        out = os.path.join(self.root, "xvfb.err")
        with open(out, "wb") as fe:
            popen = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % (width, height),
                                      "-nolisten", "tcp", "-noreset"], pass_fds=(w,), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=fe, start_new_session=True)
        os.close(w)
        self._started.append(Process(popen, "Xvfb", None, out))
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        if not number.strip():
            raise HarnessError("Xvfb did not start: %s" % open(out, errors="replace").read()[-500:])
        self.display = ":" + number.decode().strip()
        return self.display

    def start_tray(self):
        if self.display is None:
            raise HarnessError("start_display first")
        env = dict(os.environ, DISPLAY=self.display)
        return self._spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "100"],
                           "trayer", env=env)

    # -- demo server ----------------------------------------------------------------------------

    def make_media(self, out_dir=None):
        out_dir = out_dir or os.environ.get("KESTROV_MEDIA_DIR") or os.path.join(REPO, "build", "demo-media")
        subprocess.run([PYTHON, os.path.join(SERVER_DIR, "make-media"), out_dir], check=True,
                       stdout=subprocess.DEVNULL)
        return out_dir

    def start_rtmp(self, name="test", media=None):
        media = media or os.path.join(os.environ.get("KESTROV_MEDIA_DIR") or os.path.join(REPO, "build", "demo-media"),
                                      "test.mp4")
        if not os.path.isfile(media):
            raise HarnessError("no media to publish at %s (make_media() makes it)" % media)
        module = "/usr/lib/nginx/modules/ngx_rtmp_module.so"
        if shutil.which("nginx") is None or not os.path.exists(module):
            raise HarnessError("nginx with the RTMP module is missing (scripts/setup installs libnginx-mod-rtmp)")
        prefix = os.path.join(self.root, "rtmp-%d" % len(self._started))
        os.makedirs(prefix)
        with socket.socket() as probe:  # a free port; nginx cannot be told to pick one
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        conf = os.path.join(prefix, "nginx.conf")
        with open(conf, "w") as f:
            f.write("load_module %s;\ndaemon off;\nmaster_process off;\nworker_processes 1;\n"
                    "error_log %s/error.log warn;\npid %s/nginx.pid;\nevents { worker_connections 64; }\n"
                    "rtmp { server { listen 127.0.0.1:%d; application live { live on; record off;\n"
                    "  allow publish 127.0.0.1; deny publish all; allow play all; } } }\n"
                    % (module, prefix, prefix, port))
        nginx = self._spawn(["nginx", "-e", os.path.join(prefix, "error.log"), "-p", prefix, "-c", conf], "nginx")

        def listening():
            if not nginx.alive():
                raise HarnessError("nginx ended: %s" % open(nginx.err, errors="replace").read()[-500:])
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", port)) == 0
        self.wait_until(listening, 10, what="nginx rtmp on port %d" % port)
        stream = RtmpStream(self, "rtmp://127.0.0.1:%d/live/%s" % (port, name), nginx, media)
        stream.start_publisher()

        def playable():
            r = subprocess.run(["ffprobe", "-v", "error", "-rw_timeout", "3000000", "-show_entries",
                                "stream=codec_name", "-of", "csv=p=0", stream.url],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=20)
            return r.returncode == 0 and b"h264" in r.stdout
        self.wait_until(playable, 30, interval=0.5, what="rtmp stream %s" % stream.url)
        return stream

    def start_rtsp(self, port=0, parameter_sets="sdp"):
        return RtspCamera(self, port, parameter_sets).start()

    def start_http_stream(self, media=None, port=0):
        media = media or os.path.join(os.environ.get("KESTROV_MEDIA_DIR") or os.path.join(REPO, "build", "demo-media"),
                                      "test.mp4")
        if not os.path.isfile(media):
            raise HarnessError("no media to serve at %s (make_media() makes it)" % media)
        return HttpStream(self, media, port).start()

    def start_server(self, scenario, media_dir=None, tcp_port=0, http_port=0):
        if isinstance(scenario, dict):
            scenario = dict(scenario)
            if scenario.get("packages"):  # relative to the caller, not to where the file is written
                scenario["packages"] = os.path.abspath(scenario["packages"])
            path = os.path.join(self.root, "scenario-%d.json" % len(self._started))
            with open(path, "w", encoding="utf-8") as f:
                json.dump(scenario, f, ensure_ascii=False)
        else:
            path = scenario
        ready = os.path.join(self.root, "server-%d.ready" % len(self._started))
        cmd = [PYTHON, os.path.join(SERVER_DIR, "demo-server"), "--scenario", path, "--tcp-port", str(tcp_port),
               "--http-port", str(http_port), "--ready-file", ready]
        media_dir = media_dir or os.environ.get("KESTROV_MEDIA_DIR")
        if media_dir:
            cmd += ["--media-dir", media_dir]
        proc = self._spawn(cmd, "demo-server")
        self.wait_until(lambda: os.path.exists(ready) or not proc.alive(), 15, what="demo server ready")
        if not proc.alive():
            raise HarnessError("demo server ended: %s" % open(proc.err, errors="replace").read()[-1000:])
        with open(ready) as f:
            return Server(proc, json.loads(f.read()))

    # -- program folders ----------------------------------------------------------------------------

    def program_folder(self, name, server=None, user="T001", password="demo", settings=None, files=None):
        if not os.path.isdir(self.dist_dir):
            raise HarnessError("no installed program folder at %s (run scripts/setup)" % self.dist_dir)
        folder = os.path.join(self.root, name)
        os.makedirs(folder)
        for entry in os.listdir(self.dist_dir):
            if entry.lower() in RUNTIME_NAMES:
                continue
            src = os.path.join(self.dist_dir, entry)
            dst = os.path.join(folder, entry)
            if os.path.isdir(src):
                shutil.copytree(src, dst, symlinks=True)
            else:
                shutil.copy2(src, dst)
        values = {"APP": {"AutoHide": "0"}}
        if server is not None:
            values["Svr"] = {"Host": "127.0.0.1", "Port": server.tcp_port, "SvrUser": user, "Password": password}
        for sec, kv in (settings or {}).items():
            values.setdefault(sec, {}).update(kv)
        write_ini(os.path.join(folder, "Setting.ini"), values)
        for rel, content in (files or {}).items():
            path = os.path.join(folder, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content if isinstance(content, bytes) else content.encode("utf-8"))
        return folder

    def write_settings(self, folder, settings):
        write_ini(os.path.join(folder, "Setting.ini"), settings)

    def read_settings(self, folder):
        return {sec: dict(items) for sec, items in read_ini(os.path.join(folder, "Setting.ini"))}

    def start_program(self, folder, exe="KestrovShow", args=(), env=None, isolate=True, settle=1.0, wrap=()):
        path = os.path.join(folder, exe)
        if not os.access(path, os.X_OK):
            raise HarnessError("%s is missing or not executable" % path)
        e = dict(os.environ)
        if self.display:
            e["DISPLAY"] = self.display
        e.pop("QT_QPA_PLATFORM", None)
        if os.geteuid() == 0:
            e["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        if isolate:
            home = folder.rstrip("/") + ".home"
            for sub in ("", "config", "data", "cache", "run", "tmp"):
                os.makedirs(os.path.join(home, sub), mode=0o700, exist_ok=True)
            e.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
                     XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_RUNTIME_DIR=os.path.join(home, "run"),
                     TMPDIR=os.path.join(home, "tmp"))
        e.update(env or {})
        proc = self._spawn(list(wrap) + [path] + list(args), exe, env=e, cwd=folder)
        try:
            proc.popen.wait(settle)
        except subprocess.TimeoutExpired:
            return proc
        with open(proc.err, errors="replace") as f:
            tail = f.read()[-800:]
        raise HarnessError("%s ended at once (exit %s). The terminal runs once per user: is another KestrovShow "
                           "of this user running (a demo, a parallel test)? stderr: %s" % (exe, proc.popen.returncode, tail))

    # -- waiting -----------------------------------------------------------------------------------------

    def wait_until(self, fn, timeout=30, interval=0.1, what=""):
        deadline = time.monotonic() + timeout
        while True:
            value = fn()
            if value:
                return value
            if time.monotonic() >= deadline:
                raise HarnessError("timed out after %ss waiting for %s" % (timeout, what or fn))
            time.sleep(interval)

    def log_text(self, folder):
        logdir = os.path.join(folder, "Log")
        if not os.path.isdir(logdir):
            return ""
        parts = []
        for name in sorted(os.listdir(logdir)):
            if name.endswith(".log"):
                with open(os.path.join(logdir, name), "rb") as f:
                    parts.append(f.read().decode("gbk", "replace").replace("\r\n", "\n"))
        return "".join(parts)

    def log_entries(self, folder):
        """[(stamp, kind, text)]: each entry's stamp line and the lines up to the next one."""
        stamp_re = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}):\[(提示|错误)\]$", re.M)
        text = self.log_text(folder)
        marks = list(stamp_re.finditer(text))
        out = []
        for i, m in enumerate(marks):
            end = marks[i + 1].start() if i + 1 < len(marks) else len(text)
            out.append((m.group(1), m.group(2), text[m.end() + 1:end].rstrip("\n")))
        return out

    def wait_log(self, folder, pattern, timeout=30, after=0):
        rx = pattern if hasattr(pattern, "search") else re.compile(re.escape(pattern))
        try:
            return self.wait_until(lambda: rx.search(self.log_text(folder), after), timeout, 0.2,
                                   what="log line %r" % rx.pattern)
        except HarnessError as e:
            raise HarnessError("%s; log tail:\n%s" % (e, self.log_text(folder)[-1500:]))

    def wait_file(self, path, timeout=30, predicate=None):
        self.wait_until(lambda: os.path.exists(path) and (predicate is None or predicate(path)), timeout,
                        0.2, what="file %s" % path)
        return path

    # -- pictures ------------------------------------------------------------------------------------------

    def screenshot(self, name="screen.png"):
        if self.display is None:
            raise HarnessError("start_display first")
        path = name if os.path.isabs(name) else os.path.join(self.root, name)
        subprocess.run(["import", "-display", self.display, "-window", "root", path], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=30)
        return path

    @staticmethod
    def colour_count(path, x, y, w, h, rgb, tolerance=40):
        """How many pixels of the region are within `tolerance` of rgb in every channel."""
        raw = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8",
                              "rgb:-"], check=True, stdout=subprocess.PIPE, timeout=30).stdout
        return sum(1 for i in range(0, len(raw) - 2, 3)
                   if abs(raw[i] - rgb[0]) <= tolerance and abs(raw[i + 1] - rgb[1]) <= tolerance
                   and abs(raw[i + 2] - rgb[2]) <= tolerance)

    def xdotool(self, *args):
        """Runs xdotool on the harness's display (mouse, keys, windows)."""
        if self.display is None:
            raise HarnessError("start_display first")
        return subprocess.run(["xdotool"] + [str(a) for a in args], env=dict(os.environ, DISPLAY=self.display),
                              check=True, stdout=subprocess.PIPE, timeout=30).stdout.decode()

    def click(self, x, y, button=1):
        self.xdotool("mousemove", x, y, "click", button)

    def close_request(self, window):
        """Asks a window to close the way a window manager's close button does: a
        WM_DELETE_WINDOW client message (xdotool only destroys or kills windows)."""
        if self.display is None:
            raise HarnessError("start_display first")
        x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):  # XEvent: 24 longs whatever member is used
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        dpy = x11.XOpenDisplay(self.display.encode())
        if not dpy:
            raise HarnessError("cannot open display %s" % self.display)
        try:
            ev = Event()
            ev.xclient.type = 33  # ClientMessage
            ev.xclient.window = int(window)
            ev.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
            ev.xclient.format = 32
            ev.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
            ev.xclient.data[1] = 0  # CurrentTime
            if not x11.XSendEvent(dpy, int(window), 0, 0, ctypes.byref(ev)):
                raise HarnessError("XSendEvent failed for window %s" % window)
            x11.XFlush(dpy)
        finally:
            x11.XCloseDisplay(dpy)

    @staticmethod
    def pixel(path, x, y):
        r = subprocess.run(["convert", path, "-format", "%%[fx:round(255*p{%d,%d}.r)],%%[fx:round(255*p{%d,%d}.g)],"
                            "%%[fx:round(255*p{%d,%d}.b)]" % (x, y, x, y, x, y), "info:"],
                           check=True, stdout=subprocess.PIPE, timeout=30)
        return tuple(int(v) for v in r.stdout.decode().split(","))
