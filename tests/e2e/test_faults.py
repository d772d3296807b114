"""Faults a terminal on a wall must come back from by itself, end to end: the server gone
for a while and back on the same port, a server that falls silent, a frame announcing an
absurd length, 100 MB of garbage, the server's clock far from the terminal's, the terminal
killed and started again. (A full log folder: test_faults_full_log.py.)

Exits 77 (CTest: skipped) while no KestrovShow is installed in the dist folder.
"""

import os
import signal
import sys
import unittest

import harness

DIST = os.environ.get("KESTROV_DIST_DIR") or os.path.join(harness.REPO, "build", "dist")
SCENARIO = {"accounts": [{"username": "T042", "password": "pw-42", "terminalId": 42, "terminalGroupId": 7}],
            "schedule": {"tasks": []}}


RED = (255, 0, 0)
RED_NOTICE = dict(SCENARIO, schedule={"tasks": [
    {"atMs": 0, "durationMs": 3600000, "type": "notice", "url": "{http}/notice.html?id=red"}]},
    notices={"red": {"title": "red", "background": "#ff0000"}})


def peak_rss_kb(pid):
    """The process's peak resident memory so far (VmHWM), in kB."""
    with open("/proc/%d/status" % pid) as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))


def wait_red_screen(h, name):
    """The red notice over most of the display, judged by its pixels."""
    return h.wait_until(lambda: h.colour_count(h.screenshot(name), 0, 120, 1280, 480, RED, 12) > 300000,
                        timeout=30, interval=0.5, what="the red notice filling the screen (%s)" % name)


def logged_in(h, scenario=SCENARIO):
    """A display, a server, a program folder and its terminal, through to the first status."""
    h.start_display()
    srv = h.start_server(scenario)
    prog = h.program_folder("t1", server=srv, user="T042", password="pw-42")
    terminal = h.start_program(prog)
    srv.wait_event("recv", key="002", timeout=40)
    return srv, prog, terminal


class FaultTest(unittest.TestCase):
    def test_server_gone_and_back_the_terminal_logs_in_again(self):
        with harness.Harness(dist_dir=DIST) as h:
            srv, prog, terminal = logged_in(h)
            port, http = srv.tcp_port, srv.http_port
            h.stop(srv.process)
            # Refused attempts while it is away: the terminal keeps trying, and keeps running.
            gone = h.wait_log(prog, "与服务器断开连接", timeout=60)
            h.wait_log(prog, "ClientSocket1Error", timeout=60, after=gone.end())
            back = h.start_server(SCENARIO, tcp_port=port, http_port=http)
            login = back.wait_event("recv", key="001", timeout=60)
            self.assertTrue(login["loginOk"])
            back.wait_event("recv", key="002", timeout=30)
            self.assertTrue(terminal.alive())

    def test_silence_and_an_absurd_frame_length_end_in_a_fresh_login(self):
        with harness.Harness(dist_dir=DIST) as h:
            srv, prog, terminal = logged_in(h)
            # The server stops answering: after 40 s of silence the terminal drops the link
            # and logs in again on a new connection.
            since = srv.events()[-1]["seq"]
            srv.fault(type="silent", on="now")
            h.wait_log(prog, "超过40秒未收到数据，断开连接", timeout=90)
            srv.wait_event("recv", key="001", timeout=40, since=since)
            # A header announcing 2 GiB is no frame: the link goes on with the next one.
            since = srv.events()[-1]["seq"]
            srv.fault(type="oversize", on="status")
            srv.wait_event("recv", key="002", timeout=40, since=since)
            after = srv.events()[-1]["seq"]
            srv.wait_event("recv", key="002", timeout=40, since=after)
            self.assertTrue(terminal.alive())

    def test_100_mb_of_garbage_drops_the_link_and_the_terminal_logs_in_again(self):
        with harness.Harness(dist_dir=DIST) as h:
            srv, prog, terminal = logged_in(h, RED_NOTICE)
            wait_red_screen(h, "before.png")
            first = srv.events("recv", key="001")[-1]
            since = srv.events()[-1]["seq"]
            before = peak_rss_kb(terminal.pid)
            srv.fault(type="garbage", on="now", bytes=100 * 1024 * 1024)
            # No frame can be in it: the terminal says so, drops the link and logs in afresh.
            h.wait_log(prog, "字节无法识别的数据，断开连接", timeout=120)
            srv.wait_event("disconnect", conn=first["conn"], since=since, timeout=60)
            login = srv.wait_event("recv", key="001", since=since, timeout=60)
            self.assertTrue(login["loginOk"])
            self.assertNotEqual(login["conn"], first["conn"])
            srv.wait_event("recv", key="002", since=login["seq"], timeout=40)
            # What it holds of the garbage is bounded by the largest frame, not by the stream.
            grown = peak_rss_kb(terminal.pid) - before
            self.assertLess(grown, 64 * 1024, "peak memory grew by %d kB" % grown)
            self.assertTrue(terminal.alive())
            wait_red_screen(h, "after.png")

    def test_server_clock_an_hour_ahead_still_shows_the_due_notice(self):
        scenario = dict(SCENARIO, schedule={"tasks": [
            {"atMs": 0, "durationMs": 60000, "type": "notice", "url": "{http}/notice/red"}]},
            notices={"red": {"title": "red", "background": "#ff0000"}})
        with harness.Harness(dist_dir=DIST) as h:
            h.start_display()
            srv = h.start_server(scenario)
            srv.advance_clock(3600 * 1000)
            srv.set_schedule(scenario["schedule"])  # due from the server's new "now"
            prog = h.program_folder("t1", server=srv, user="T042", password="pw-42")
            h.start_program(prog)
            h.wait_log(prog, "******开始公告任务 -》", timeout=60)
            srv.wait_event("http", path="/notice/red", timeout=30)
            wait_red_screen(h, "clock.png")

    def test_killed_and_started_again_with_settings_and_password_intact(self):
        with harness.Harness(dist_dir=DIST) as h:
            srv, prog, first = logged_in(h)
            # The first start stores the password protected.
            stored = h.wait_until(lambda: h.read_settings(prog)["Svr"]["Password"].startswith("enc:v1:")
                                  and h.read_settings(prog), 20, what="password stored protected")
            os.kill(first.pid, signal.SIGKILL)
            first.popen.wait(10)
            since = srv.events()[-1]["seq"]
            second = h.start_program(prog)  # no stale lock: it runs
            login = srv.wait_event("recv", key="001", timeout=40, since=since)
            self.assertTrue(login["loginOk"], "the protected password still opens")
            self.assertEqual(login["json"]["username"], "T042")
            self.assertTrue(second.alive())
            after = h.read_settings(prog)
            self.assertEqual(after["Svr"]["Host"], stored["Svr"]["Host"])
            self.assertEqual(after["Svr"]["Port"], stored["Svr"]["Port"])
            with open(os.path.join(prog, "Setting.ini"), "rb") as f:
                self.assertNotIn(b"pw-42", f.read())


if __name__ == "__main__":
    if not os.access(os.path.join(DIST, "KestrovShow"), os.X_OK):
        print("skipped: no KestrovShow in %s" % DIST)
        sys.exit(77)
    unittest.main()
