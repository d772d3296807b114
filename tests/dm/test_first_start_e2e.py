"""The installed terminal's first start against the demo server under Xvfb: no server stored,
the login window is typed into with real key presses, Enter in the password field logs in,
the settings are stored (password protected), and SIGTERM ends the terminal in order.

Exits 77 (CTest: skipped) while no KestrovShow is installed in the dist folder.
"""

import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

DIST = os.environ.get("KESTROV_DIST_DIR") or os.path.join(harness.REPO, "build", "dist")


class FirstStartTest(unittest.TestCase):
    def login_window(self, h, visible=True):
        args = ["search", "--onlyvisible", "--name", "^登陆$"] if visible else ["search", "--name", "^登陆$"]
        r = subprocess.run(["xdotool"] + args, env=dict(os.environ, DISPLAY=h.display), stdout=subprocess.PIPE)
        ids = r.stdout.decode().split()
        return ids[0] if ids else None

    def type_into(self, h, x, y, text):
        h.click(x, y)
        h.xdotool("key", "ctrl+a", "BackSpace")
        h.xdotool("type", "--delay", "30", text)

    def test_login_window_then_orderly_end(self):
        scenario = {"accounts": [{"username": "T050", "password": "pw-50", "terminalId": 50, "terminalGroupId": 5}],
                    "schedule": {"tasks": []}}
        with harness.Harness(dist_dir=DIST) as h:
            h.start_display()
            srv = h.start_server(scenario)
            prog = h.program_folder("t1")  # no server stored: the first-start path
            proc = h.start_program(prog)
            win = h.wait_until(lambda: self.login_window(h), timeout=30, what="the login window")
            geo = dict(line.split("=") for line in h.xdotool("getwindowgeometry", "--shell", win).split())
            x, y = int(geo["X"]), int(geo["Y"])
            self.assertEqual(y, 200, "the login window's top edge is at 200")

            self.type_into(h, x + 230, y + 74, "127.0.0.1")
            self.type_into(h, x + 230, y + 116, str(srv.tcp_port))
            self.type_into(h, x + 230, y + 167, "T050")
            self.type_into(h, x + 230, y + 207, "pw-50")
            h.xdotool("key", "Return")

            login = srv.wait_event("recv", key="001", timeout=20)
            self.assertTrue(login["loginOk"])
            self.assertEqual(login["json"]["username"], "T050")
            status = srv.wait_event("recv", key="002", timeout=20)
            self.assertEqual(status["json"]["data"]["terminalId"], 50)
            h.wait_until(lambda: self.login_window(h) is None, timeout=10, what="the login window to close")
            h.screenshot("first-start.png")

            settings = h.read_settings(prog)
            svr = {k.lower(): v for k, v in settings.get("Svr", {}).items()}
            self.assertEqual(svr.get("host"), "127.0.0.1")
            self.assertEqual(svr.get("port"), str(srv.tcp_port))
            self.assertEqual(svr.get("svruser"), "T050")
            self.assertTrue(svr.get("password", "").startswith("enc:v1:"), svr)
            self.assertNotIn("pw-50", h.log_text(prog))

            os.kill(proc.pid, signal.SIGTERM)
            proc.popen.wait(30)
            self.assertEqual(proc.popen.returncode, 0)
            entries = h.log_entries(prog)
            self.assertEqual(entries[-1][1:], ("提示", "退出程序！！"))


if __name__ == "__main__":
    if not os.access(os.path.join(DIST, "KestrovShow"), os.X_OK):
        print("skipped: no KestrovShow in %s" % DIST)
        sys.exit(77)
    unittest.main()
