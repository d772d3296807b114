"""A live stream lost and found again, on the screen of the installed terminal under Xvfb,
judged by pixels: HLS from the demo server (switched off and on) and HTTP progressive from
VLC (cvlc as nobody, ended and started again on its port). Each: the stream plays; the
source goes → the waiting-for-signal picture; the source comes back → the next
reconnection tick (at most 30 s after the return) starts it, and video moves again.

Exits 77 (CTest: skipped) while no KestrovShow is installed in the dist folder.
"""

import os
import re
import shutil
import socket
import sys
import unittest

import harness
# The module, not its names: a test class imported by name would run here too.
import test_video_on_screen as onscreen

AREA, DIST = onscreen.AREA, onscreen.DIST

WAIT_GREY = (0x3a, 0x3a, 0x3a)  # the field of the waiting-for-signal picture
# The reconnection tick comes every 30 s; the start it makes follows 0.5 s later.
RECONNECT_S = 31


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class StreamLossTest(unittest.TestCase):
    assert_moving_video = onscreen.VideoOnScreenTest.assert_moving_video

    def assert_waiting_picture(self, h, name):
        x, y, w, hh = AREA

        def shown():
            return h.colour_count(h.screenshot(name + ".png"), x, y, w, hh, WAIT_GREY, tolerance=12) > w * hh // 2

        h.wait_until(shown, timeout=30, interval=0.5, what="the waiting-for-signal picture (%s)" % name)

    def run_loss_and_return(self, h, srv, prog, url, lose, restore, name):
        srv.set_schedule({"tasks": [{"id": 301, "atMs": 0, "durationMs": 600000, "type": "live", "url": url}]})
        h.wait_log(prog, "TFrameDirectPlayer.tmrPlayNowTimer  " + url, timeout=30)
        self.assert_moving_video(h, name + "-playing")

        lose()
        # libVLC's own error or end, or the watchdog's report of a stream that stands still.
        h.wait_log(prog, re.compile(r"无法连接到直播|ShowPlayerMediaPlayerEndReached"), timeout=40)
        self.assert_waiting_picture(h, name + "-lost")

        after = len(h.log_text(prog))
        restore()
        h.wait_log(prog, "正在重连直播：" + url, timeout=RECONNECT_S, after=after)
        h.wait_log(prog, "TFrameDirectPlayer.tmrPlayNowTimer  " + url, timeout=5, after=after)
        self.assert_moving_video(h, name + "-back")

    def start(self, h):
        h.start_display(1280, 720)
        srv = h.start_server({"schedule": {"tasks": []}})
        prog = h.program_folder("loss", server=srv)
        h.start_program(prog)
        srv.wait_event("recv", key="002", timeout=40)
        return srv, prog

    def test_hls_switched_off_and_on(self):
        with harness.Harness(dist_dir=DIST) as h:
            srv, prog = self.start(h)
            self.run_loss_and_return(h, srv, prog, srv.base + "/live/demo.m3u8",
                                     lambda: srv.live("demo", False), lambda: srv.live("demo", True), "hls")

    def test_http_progressive_source_ended_and_started_again(self):
        if shutil.which("cvlc") is None or shutil.which("runuser") is None:
            self.skipTest("cvlc or runuser missing")
        media = os.path.join(os.environ.get("KESTROV_MEDIA_DIR") or h_media_default(), "test.mp4")
        with harness.Harness(dist_dir=DIST) as h:
            srv, prog = self.start(h)
            port = free_port()
            # cvlc refuses to run as root; the media must be readable by nobody.
            copy = os.path.join(h.root, "public", "test.mp4")
            os.makedirs(os.path.dirname(copy), exist_ok=True)
            shutil.copy(media, copy)
            os.chmod(os.path.dirname(copy), 0o755)
            os.chmod(copy, 0o644)
            os.chmod(h.root, 0o755)
            sout = "#standard{access=http,mux=ts,dst=127.0.0.1:%d/s.ts}" % port
            cmd = ["runuser", "-u", "nobody", "--", "cvlc", "-q", "--loop", copy, "--sout", sout]
            source = {"proc": h._spawn(cmd, "cvlc")}

            def serving():
                with socket.socket() as s:
                    return s.connect_ex(("127.0.0.1", port)) == 0

            h.wait_until(serving, timeout=20, what="cvlc serving on %d" % port)

            def lose():
                h.stop(source["proc"])

            def restore():
                source["proc"] = h._spawn(cmd, "cvlc")
                h.wait_until(serving, timeout=20, what="cvlc serving again on %d" % port)

            self.run_loss_and_return(h, srv, prog, "http://127.0.0.1:%d/s.ts" % port, lose, restore, "http")


def h_media_default():
    return os.path.join(harness.REPO, "build", "demo-media")


if __name__ == "__main__":
    if not os.access(os.path.join(DIST, "KestrovShow"), os.X_OK):
        print("skipped: no KestrovShow in %s" % DIST)
        sys.exit(77)
    unittest.main()
