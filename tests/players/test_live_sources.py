"""Live streams of every kind of source on the screen of the installed terminal under Xvfb,
with real servers on 127.0.0.1: an RTSP camera (GStreamer, parameter sets only in the
session description), HLS (the demo server), HTTP progressive (cvlc as nobody), and RTMP
(nginx-rtmp) through the server's web player page.

For each source played by the video component: it plays (moving picture); the source
killed brings the waiting-for-signal picture; the source back plays again at the next
reconnection, within 31 s of its return. The web way's failures are the page's own: the
terminal does not watch them, so RTMP is checked for playing only. An RTSP camera that
refuses the stream at start shows the waiting picture at once.

One terminal plays the kinds one after the other (each a new live task). Exits 77 (CTest:
skipped) while no KestrovShow is installed in the dist folder.
"""

import datetime
import os
import sys
import time
import unittest

import harness
from test_video_on_screen import changed_pixels, bright_pixels, region_bytes

DIST = os.environ.get("KESTROV_DIST_DIR") or os.path.join(harness.REPO, "build", "dist")
# The dark grey field of the waiting-for-signal picture.
WAIT_GREY = (0x3a, 0x3a, 0x3a)
# The first reconnection comes 30 s after the loss, the start half a second later.
BACK_WITHIN_S = 31


class LiveSourcesTest(unittest.TestCase):
    def moving(self, h, name):
        """The time of the first of two screenshots 0.6 s apart whose video area differs in
        many pixels and is mostly lit; None when it does not move."""
        taken = time.monotonic()
        a = region_bytes(h.screenshot(name + "-a.png"))
        time.sleep(0.6)
        b = region_bytes(h.screenshot(name + "-b.png"))
        total = len(b) // 3
        return taken if changed_pixels(a, b) > total // 50 and bright_pixels(b) > total // 2 else None

    def waiting(self, h, name):
        return h.colour_count(h.screenshot(name + ".png"), 0, 0, 1280, 600, WAIT_GREY, 6) > 400000

    def start_task(self, h, srv, prog, task_id, url):
        srv.set_schedule({"tasks": [{"id": task_id, "atMs": 0, "durationMs": 600000, "type": "live", "url": url}]})
        return h.wait_log(prog, "TFrameDirectPlayer.ToDo " + url, timeout=30).end()

    def test_every_kind_plays_is_lost_and_comes_back(self):
        with harness.Harness(dist_dir=DIST) as h:
            h.start_display(1280, 720)
            srv = h.start_server({"playUrl": "{http}/player.html", "schedule": {"tasks": []}})
            prog = h.program_folder("live-sources", server=srv)
            h.start_program(prog)
            srv.wait_event("recv", key="002", timeout=40)

            camera = h.start_rtsp(parameter_sets="sdp")
            with self.subTest("rtsp camera refusing at start"):
                refused = camera.url + "-none"
                mark = self.start_task(h, srv, prog, 400, refused)
                h.wait_log(prog, "无法连接到直播：" + refused, timeout=10, after=mark)
                self.assertIn("RTSP 打开失败", h.log_text(prog)[mark:])
                h.wait_until(lambda: self.waiting(h, "refused"), timeout=10, interval=0.3,
                             what="the waiting picture for a refusing camera")

            http = h.start_http_stream()
            kinds = [
                ("rtsp", camera.url, camera.stop, camera.start),
                ("hls", srv.base + "/live/demo.m3u8", lambda: srv.live("demo", False), lambda: srv.live("demo", True)),
                ("http", http.url, http.stop, http.start),
            ]
            for n, (kind, url, kill, back) in enumerate(kinds):
                with self.subTest(kind):
                    mark = self.start_task(h, srv, prog, 401 + n, url)
                    h.wait_until(lambda: self.moving(h, kind), timeout=30, interval=0.2, what="%s playing" % kind)
                    mark = len(h.log_text(prog))
                    kill()
                    h.wait_log(prog, harness.re.compile(r"ShowPlayerMediaPlayerEndReached|无法连接到直播"),
                               timeout=30, after=mark)
                    h.wait_until(lambda: self.waiting(h, kind + "-lost"), timeout=10, interval=0.3,
                                 what="the waiting picture after the %s source was killed" % kind)
                    back()
                    returned, returned_wall = time.monotonic(), time.time()
                    start = h.wait_log(prog, "TFrameDirectPlayer.tmrPlayNowTimer  " + url, timeout=BACK_WITHIN_S + 5,
                                       after=mark)
                    seen = h.wait_until(lambda: self.moving(h, kind + "-back"), timeout=20, interval=0.2,
                                        what="%s playing again" % kind)
                    # The reconnection's start, by the terminal's log stamp (same machine clock).
                    stamps = [e for e in h.log_entries(prog) if e[2].startswith("TFrameDirectPlayer.tmrPlayNowTimer  ")]
                    started = datetime.datetime.strptime(stamps[-1][0], "%Y-%m-%d %H:%M:%S.%f").timestamp()
                    print("%s: started again %.1f s, moving picture seen %.1f s after the source returned"
                          % (kind, started - returned_wall, seen - returned), file=sys.stderr)
                    self.assertLessEqual(started - returned_wall, BACK_WITHIN_S, "%s came back too late" % kind)
                    self.assertIn("正在重连直播：" + url, h.log_text(prog)[mark:start.start()])

            with self.subTest("rtmp, web way"):
                stream = h.start_rtmp("campus")
                self.start_task(h, srv, prog, 410, stream.url)
                srv.wait_event("http", path="/player.html", timeout=20)
                h.wait_until(lambda: self.moving(h, "rtmp"), timeout=30, interval=0.2, what="rtmp page playing")


if __name__ == "__main__":
    if not os.access(os.path.join(DIST, "KestrovShow"), os.X_OK):
        print("skipped: no KestrovShow in %s" % DIST)
        sys.exit(77)
    unittest.main()
