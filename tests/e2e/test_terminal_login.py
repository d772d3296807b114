"""The installed terminal against the demo server: automatic login with a stored server,
the first status message, the reply's play page in the log, a screenshot.

Exits 77 (CTest: skipped) while no KestrovShow is installed in the dist folder.
"""

import os
import sys
import unittest

import harness

DIST = os.environ.get("KESTROV_DIST_DIR") or os.path.join(harness.REPO, "build", "dist")


class TerminalLoginTest(unittest.TestCase):
    def test_logs_in_and_asks_for_its_schedule(self):
        scenario = {"accounts": [{"username": "T042", "password": "pw-42", "terminalId": 42, "terminalGroupId": 7}],
                    "schedule": {"tasks": []}}
        with harness.Harness(dist_dir=DIST) as h:
            h.start_display()
            srv = h.start_server(scenario)
            prog = h.program_folder("t1", server=srv, user="T042", password="pw-42")
            h.start_program(prog)
            login = srv.wait_event("recv", key="001", timeout=40)
            self.assertTrue(login["loginOk"])
            self.assertEqual(login["json"]["serverIp"], "127.0.0.1")
            status = srv.wait_event("recv", key="002", timeout=20)
            self.assertEqual(status["json"]["data"]["terminalId"], 42)
            self.assertEqual(status["json"]["data"]["terminalGroupId"], 7)
            h.wait_log(prog, "收到平台播放页面 " + srv.base + "/player.html", timeout=10)
            self.assertNotIn("pw-42", h.log_text(prog))
            h.screenshot("terminal.png")


if __name__ == "__main__":
    if not os.access(os.path.join(DIST, "KestrovShow"), os.X_OK):
        print("skipped: no KestrovShow in %s" % DIST)
        sys.exit(77)
    unittest.main()
