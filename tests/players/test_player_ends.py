"""How the players end, on the screen of the installed terminal under Xvfb: a live stream
that is switched off shows the waiting-for-signal picture; an on-demand video that does
not loop (LoopPointPlay=0) brings the catalogue page back at its end.

Exits 77 (CTest: skipped) while no KestrovShow is installed in the dist folder.
"""

import os
import sys
import unittest

import harness

DIST = os.environ.get("KESTROV_DIST_DIR") or os.path.join(harness.REPO, "build", "dist")
# The dark grey field of the waiting-for-signal picture.
WAIT_GREY = (0x3a, 0x3a, 0x3a)
# The catalogue page's own background (tools/demo-server/pages/catalogue.html): the white of
# the frame before the page paints is no proof that the page is in front.
CATALOGUE_BG = (0x20, 0x24, 0x2b)
# Caps on waits for events; generous, so that a loaded machine only makes them slower.
CAP = 90


class PlayerEndsTest(unittest.TestCase):
    def test_switched_off_live_stream_shows_the_waiting_picture(self):
        with harness.Harness(dist_dir=DIST) as h:
            h.start_display(1280, 720)
            srv = h.start_server({"schedule": {"tasks": []}})
            prog = h.program_folder("live-off", server=srv)
            h.start_program(prog)
            srv.wait_event("recv", key="002", timeout=CAP)
            srv.live("demo", False)  # the playlist answers 404
            live = srv.base + "/live/demo.m3u8"
            srv.set_schedule({"tasks": [{"id": 301, "atMs": 0, "durationMs": 60000, "type": "live", "url": live}]})
            h.wait_log(prog, "TFrameDirectPlayer.tmrPlayNowTimer  " + live, timeout=CAP)
            h.wait_log(prog, "无法连接到直播：" + live, timeout=CAP)
            h.wait_until(lambda: h.colour_count(h.screenshot("waiting.png"), 0, 0, 1280, 600, WAIT_GREY, 6) > 400000,
                         timeout=CAP, interval=0.5, what="the waiting-for-signal picture over the live panel")

    def test_on_demand_end_without_loop_brings_the_catalogue_back(self):
        with harness.Harness(dist_dir=DIST) as h:
            h.start_display(1280, 720)
            srv = h.start_server({"videoUrl": "{http}/catalogue.html", "schedule": {"tasks": []}})
            prog = h.program_folder("no-loop", server=srv, settings={"APP": {"LoopPointPlay": "0"}})
            h.start_program(prog)
            srv.wait_event("recv", key="002", timeout=CAP)
            vod = srv.base + "/media/test.mp4"  # 10 s long
            srv.set_schedule({"tasks": [{"id": 302, "atMs": 0, "durationMs": 60000, "type": "vod", "url": vod}]})
            h.wait_log(prog, "TFramePointPlayer.PlayVideo " + vod, timeout=CAP)
            srv.wait_event("http", path="/catalogue.html", timeout=CAP)
            # The page's background over most of the area: painted, and no video frame in front.
            h.wait_until(lambda: h.colour_count(h.screenshot("catalogue.png"), 0, 0, 1280, 600, CATALOGUE_BG, 6)
                         > 600000, timeout=CAP, interval=0.5, what="the catalogue page in front")


if __name__ == "__main__":
    if not os.access(os.path.join(DIST, "KestrovShow"), os.X_OK):
        print("skipped: no KestrovShow in %s" % DIST)
        sys.exit(77)
    unittest.main()
