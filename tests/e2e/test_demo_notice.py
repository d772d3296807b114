"""The demo's first minute: the installed terminal, logged in to the demo scenario, loads
the welcome notice and shows it full screen (the README's first command depends on it).

Exits 77 (CTest: skipped) while no KestrovShow is installed in the dist folder.
"""

import json
import os
import sys
import unittest

import harness

DIST = os.environ.get("KESTROV_DIST_DIR") or os.path.join(harness.REPO, "build", "dist")
DEMO = os.path.join(harness.SERVER_DIR, "scenarios", "demo.json")


class DemoNoticeTest(unittest.TestCase):
    def test_welcome_notice_on_screen(self):
        with open(DEMO, encoding="utf-8") as f:
            demo = json.load(f)
        rgb = tuple(int(demo["notices"]["welcome"]["background"][i:i + 2], 16) for i in (1, 3, 5))
        with harness.Harness(dist_dir=DIST) as h:
            h.start_display(1280, 720)
            srv = h.start_server(DEMO)
            prog = h.program_folder("demo", server=srv)  # the demo account is the harness default
            h.start_program(prog)
            srv.wait_event("recv", key="002", timeout=40)
            # Start the demo's timeline now, so a slow start cannot eat the notice's slot.
            srv.set_schedule(demo["schedule"])
            url = srv.base + "/notice.html?id=welcome"
            h.wait_log(prog, "******开始公告任务 -》" + url, timeout=30)
            srv.wait_event("http", path="/notice.html", timeout=5)
            h.wait_until(lambda: h.colour_count(h.screenshot("demo.png"), 0, 120, 1280, 480, rgb, 12) > 300000,
                         timeout=15, interval=0.5, what="the welcome notice filling the screen")


if __name__ == "__main__":
    if not os.access(os.path.join(DIST, "KestrovShow"), os.X_OK):
        print("skipped: no KestrovShow in %s" % DIST)
        sys.exit(77)
    unittest.main()
