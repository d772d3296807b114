"""Video on the screen of the installed terminal under Xvfb: a scheduled on-demand video
(HTTP mp4 from the demo server), then a live HLS stream, and a video chosen on the
catalogue page play in the content area, which changes between two screenshots and is
neither black nor the waiting-for-signal picture.

Exits 77 (CTest: skipped) while no KestrovShow is installed in the dist folder.
"""

import os
import subprocess
import sys
import time
import unittest

import harness

DIST = os.environ.get("KESTROV_DIST_DIR") or os.path.join(harness.REPO, "build", "dist")
# The video area checked: the middle of a 1280x720 screen, clear of the tool strip.
AREA = (240, 120, 800, 400)
# Caps on waits for events; generous, so that a loaded machine only makes them slower.
CAP = 90


def region_bytes(path):
    x, y, w, h = AREA
    return subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8",
                           "rgb:-"], check=True, stdout=subprocess.PIPE, timeout=30).stdout


def changed_pixels(a, b):
    return sum(1 for i in range(0, min(len(a), len(b)) - 2, 3)
               if abs(a[i] - b[i]) + abs(a[i + 1] - b[i + 1]) + abs(a[i + 2] - b[i + 2]) > 48)


def bright_pixels(raw):
    return sum(1 for i in range(0, len(raw) - 2, 3) if raw[i] + raw[i + 1] + raw[i + 2] > 120)


class VideoOnScreenTest(unittest.TestCase):
    def assert_moving_video(self, h, name):
        """Two screenshots of the area, 0.6 s apart, differ in many pixels, and the area
        is mostly lit (not a black, stopped player)."""
        state = {}

        def moving():
            a = region_bytes(h.screenshot(name + "-a.png"))
            time.sleep(0.6)
            b = region_bytes(h.screenshot(name + "-b.png"))
            state["changed"], state["bright"] = changed_pixels(a, b), bright_pixels(b)
            total = len(b) // 3
            return state["changed"] > total // 50 and state["bright"] > total // 2

        try:
            h.wait_until(moving, timeout=CAP, interval=0.2, what="moving video in the content area (%s)" % name)
        except Exception:
            print("last measure %s: %r" % (name, state), file=sys.stderr)
            raise

    def test_on_demand_then_live_video_moves(self):
        with harness.Harness(dist_dir=DIST) as h:
            h.start_display(1280, 720)
            srv = h.start_server({"videoUrl": "{http}/catalogue.html", "playUrl": "{http}/player.html",
                                  "schedule": {"tasks": []}})
            prog = h.program_folder("players", server=srv, settings={"APP": {"LoopPointPlay": "1"}})
            h.start_program(prog)
            srv.wait_event("recv", key="002", timeout=CAP)

            vod = srv.base + "/media/test.mp4"
            srv.set_schedule({"tasks": [{"id": 201, "atMs": 0, "durationMs": 60000, "type": "vod", "url": vod}]})
            m = h.wait_log(prog, "TFramePointPlayer.PlayVideo " + vod, timeout=CAP)
            srv.wait_event("http", path="/media/test.mp4", timeout=CAP)
            self.assert_moving_video(h, "vod")
            self.assertNotIn("[错误]", h.log_text(prog)[m.start():], "the on-demand player logged an error")

            live = srv.base + "/live/demo.m3u8"
            srv.set_schedule({"tasks": [{"id": 202, "atMs": 0, "durationMs": 60000, "type": "live", "url": live}]})
            m = h.wait_log(prog, "TFrameDirectPlayer.tmrPlayNowTimer  " + live, timeout=CAP)
            srv.wait_event("http", path="/live/demo.m3u8", timeout=CAP)
            self.assert_moving_video(h, "live")
            self.assertNotIn("无法连接到直播", h.log_text(prog)[m.start():])

    def test_catalogue_choice_plays(self):
        """The viewer's on-demand button brings up the catalogue page; the page's choice
        (an alert naming data.RTMP_H) plays in the on-demand player."""
        with harness.Harness(dist_dir=DIST) as h:
            h.start_display(1280, 720)
            srv = h.start_server({
                "videoUrl": "{http}/catalogue.html?auto=0&autoDelayMs=500",
                "videos": [{"title": "webm", "url": "{http}/media/test.webm", "field": "RTMP_H"}],
                "schedule": {"tasks": []}})
            prog = h.program_folder("catalogue", server=srv, settings={"APP": {"LoopPointPlay": "1"}})
            h.start_program(prog)
            srv.wait_event("recv", key="002", timeout=CAP)
            video = srv.base + "/media/test.webm"
            # A click brings the tool strip back; the on-demand button sits at the middle of
            # the strip at 1280x720 (docs/main-window.png).
            def choose():
                h.click(640, 300)
                time.sleep(0.5)
                h.click(545, 670)
                try:
                    srv.wait_event("http", path="/catalogue.html", timeout=3)
                    return True
                except Exception:
                    return False
            h.wait_until(choose, timeout=CAP, interval=0.5, what="the catalogue page asked for")
            h.wait_log(prog, "点击点播列表回传参数 -》", timeout=CAP)
            h.wait_log(prog, "TFramePointPlayer.PlayVideo " + video, timeout=CAP)
            srv.wait_event("http", path="/media/test.webm", timeout=CAP)
            self.assert_moving_video(h, "catalogue")


if __name__ == "__main__":
    if not os.access(os.path.join(DIST, "KestrovShow"), os.X_OK):
        print("skipped: no KestrovShow in %s" % DIST)
        sys.exit(77)
    unittest.main()
