"""A scheduled notice end to end: the installed terminal against the demo server under
Xvfb. The terminal loads the notice ahead (Action 7), then shows it by swapping the
pre-loaded page in (the page never sees w and h), the page's alert appears as a tip, and
when the task ends the main picture returns. Asserts on the server's request record, the
terminal's log and screenshots; with KESTROV_DOCS_DIR set, keeps the two screenshots there.

Exits 77 (CTest: skipped) while no KestrovShow is installed in the dist folder.
"""

import os
import shutil
import subprocess
import sys
import unittest

import harness

DIST = os.environ.get("KESTROV_DIST_DIR") or os.path.join(harness.REPO, "build", "dist")
DOCS = os.environ.get("KESTROV_DOCS_DIR", "")

NOTICE_RGB = (11, 122, 90)        # the notice page's background
TIP_TEXT_RGB = (247, 178, 47)     # the tip strip's text colour
SAMPLE = (30, 300)                # a background point of the page, clear of its texts


def region_has_colour(path, x, y, w, h, rgb, tolerance=40, at_least=20):
    """Counts the pixels of a region close to rgb (raw RGB bytes through convert)."""
    raw = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-depth", "8", "rgb:-"],
                         check=True, stdout=subprocess.PIPE, timeout=30).stdout
    close = 0
    for i in range(0, len(raw) - 2, 3):
        if all(abs(raw[i + k] - rgb[k]) <= tolerance for k in range(3)):
            close += 1
            if close >= at_least:
                return True
    return False


class NoticeFlowTest(unittest.TestCase):
    def test_preload_show_alert_and_end(self):
        scenario = {"accounts": [{"username": "T001", "password": "demo", "terminalId": 1, "terminalGroupId": 1}],
                    "schedule": {"tasks": []},
                    "notices": {"flow": {"title": "校园通知", "body": "下午三点在礼堂举行全体大会",
                                         "background": "#0b7a5a", "color": "#ffffff",
                                         "alert": "请注意：公告已更新", "alertAfterMs": 3000}}}
        with harness.Harness(dist_dir=DIST) as h:
            display = h.start_display(1280, 720)
            srv = h.start_server(scenario)
            prog = h.program_folder("t1", server=srv)
            h.start_program(prog)
            srv.wait_event("recv", key="002", timeout=40)

            # The main picture with the tool strip: a click brings the strip back.
            env = dict(os.environ, DISPLAY=display)
            subprocess.run(["xdotool", "mousemove", "640", "300", "click", "1"], env=env, check=True, timeout=10)
            h.wait_until(lambda: region_has_colour(h.screenshot("strip.png"), 0, 620, 1280, 100, (51, 136, 255),
                                                   tolerance=30, at_least=10),
                         timeout=10, what="the tool strip with its version text")
            main_shot = h.screenshot("main-window.png")
            self.assertNotEqual(h.pixel(main_shot, *SAMPLE), NOTICE_RGB)

            url = srv.base + "/notice.html?id=flow"
            since = srv.events()[-1]["seq"] if srv.events() else 0
            srv.set_schedule({"tasks": [{"id": 501, "atMs": 0, "durationMs": 24000, "type": "notice", "url": url}]})

            pre = h.wait_log(prog, "******预加载公告 -》" + url, timeout=20)
            # The alert of the page (loaded ahead, maybe still behind the main picture)
            # shows as the tip strip over the top of the window.
            tip_shot = h.wait_until(
                lambda: (lambda p: p if region_has_colour(p, 0, 0, 1280, 70, TIP_TEXT_RGB) else None)(
                    h.screenshot("tip.png")),
                timeout=20, interval=0.3, what="the alert's tip strip")
            self.assertTrue(tip_shot)

            shown = h.wait_log(prog, "******开始公告任务 -》" + url, timeout=20, after=pre.end())


            # The notice fills the screen.
            h.wait_until(lambda: h.pixel(h.screenshot("notice.png"), *SAMPLE) == NOTICE_RGB, timeout=10,
                         what="the notice page on screen")
            notice_shot = h.screenshot("notice.png")

            # Loaded once, ahead, at its own address: no w and h.
            requests = [e for e in srv.events("http", since=since) if e["path"] == "/notice.html"]
            self.assertEqual(len(requests), 1, requests)
            self.assertNotIn("w=", requests[0]["rawQuery"])
            self.assertNotIn("h=", requests[0]["rawQuery"])

            # The task ends: the main picture returns.
            ended = h.wait_log(prog, "任务超时", timeout=40, after=shown.end())
            h.wait_until(lambda: h.pixel(h.screenshot("after.png"), *SAMPLE) != NOTICE_RGB, timeout=10,
                         what="the main picture back")
            after = h.screenshot("after.png")
            self.assertTrue(region_has_colour(after, 0, 0, 1280, 600, (24, 74, 168), tolerance=30, at_least=100),
                            "the built-in main picture's sky")
            self.assertTrue(ended)
            self.assertNotIn("页面加载超时", h.log_text(prog))

            # The browser keeps its storage and cache in the program folder. Qt WebEngine
            # 6.4 writes a named profile's first preferences file (user_prefs.json) to the
            # default place before its storage path can be set; nothing else may be there.
            self.assertTrue(os.listdir(os.path.join(prog, "Chrome", "Storage")))
            home = prog + ".home"
            leaked = [os.path.join(d, f) for d, dirs, files in os.walk(home) for f in files
                      if "QtWebEngine" in d and f != "user_prefs.json"]
            self.assertEqual(leaked, [])

            if DOCS:
                os.makedirs(DOCS, exist_ok=True)
                shutil.copy(main_shot, os.path.join(DOCS, "main-window.png"))
                shutil.copy(notice_shot, os.path.join(DOCS, "notice.png"))


if __name__ == "__main__":
    if not os.access(os.path.join(DIST, "KestrovShow"), os.X_OK):
        print("skipped: no KestrovShow in %s" % DIST)
        sys.exit(77)
    unittest.main()
