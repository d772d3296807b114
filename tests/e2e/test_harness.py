"""The harness's self-test, and a worked example of its API.

It runs a stand-in program (fake_program.py) from a made-up dist folder, so it tests the
harness itself whether or not the real terminal is built yet: display, server, program
folder with Setting.ini, log and record waits, a file wait, a screenshot, and that
everything started is gone afterwards.
"""

import os
import shutil
import subprocess
import tempfile
import unittest

import harness


class IniTest(unittest.TestCase):
    def test_edit_keeps_the_rest_in_gbk_with_crlf(self):
        path = os.path.join(tempfile.mkdtemp(), "Setting.ini")
        with open(path, "wb") as f:
            f.write("[APP]\r\nLoopPointPlay=1\r\n[DirectPlay]\r\nTitle=校园直播\r\n".encode("gbk"))
        harness.write_ini(path, {"svr": {"Host": "127.0.0.1", "Port": 9000}, "app": {"LoopPointPlay": None,
                                                                                     "AutoHide": False}})
        with open(path, "rb") as f:
            raw = f.read()
        self.assertNotIn(b"\n", raw.replace(b"\r\n", b""))
        self.assertIn("Title=校园直播".encode("gbk"), raw)
        got = {s: dict(kv) for s, kv in harness.read_ini(path)}
        self.assertEqual(got, {"APP": {"AutoHide": "0"}, "DirectPlay": {"Title": "校园直播"},
                               "svr": {"Host": "127.0.0.1", "Port": "9000"}})


class HarnessRunTest(unittest.TestCase):
    def setUp(self):
        self.dist = tempfile.mkdtemp(prefix="fake-dist-")
        shutil.copy(os.path.join(harness.HERE, "fake_program.py"), os.path.join(self.dist, "KestrovShow"))
        with open(os.path.join(self.dist, "Setting.ini"), "w") as f:
            f.write("[Svr]\r\nHost=10.9.9.9\r\n")  # the dist's own settings must not be copied
        os.makedirs(os.path.join(self.dist, "Log"))
        self.addCleanup(shutil.rmtree, self.dist, True)

    def test_full_run(self):
        scenario = {"schedule": {"tasks": [{"id": 3, "atMs": 0, "durationMs": 60000, "type": "notice",
                                            "url": "{http}/notice/red"}]}}
        with harness.Harness(dist_dir=self.dist) as h:
            display = h.start_display(640, 480)
            srv = h.start_server(scenario)
            prog = h.program_folder("t1", server=srv, settings={"update": {"version": "2.6"}})
            self.assertEqual(h.read_settings(prog)["Svr"], {"Host": "127.0.0.1", "Port": str(srv.tcp_port),
                                                            "SvrUser": "T001", "Password": "demo"})
            self.assertFalse(os.path.exists(os.path.join(prog, "Log")))
            p = h.start_program(prog)

            login = srv.wait_event("recv", key="001", timeout=20)
            self.assertTrue(login["loginOk"])
            m = h.wait_log(prog, "接收到-》", timeout=20)
            h.wait_log(prog, '"scheduleId":3', timeout=20, after=m.start())
            entries = h.log_entries(prog)
            self.assertEqual(entries[0][1], "提示")
            self.assertTrue(entries[0][2].startswith("发送消息-》 "))
            shown = h.wait_file(os.path.join(prog, "shown.txt"), timeout=10)
            with open(shown) as f:
                self.assertEqual(f.read(), srv.base + "/notice/red")

            srv.fault(type="close")  # the fake program notices and logs it
            h.wait_log(prog, "与服务器断开连接", timeout=10)

            # ImageMagick paints the root window (and exits 1 although it did)
            subprocess.run(["display", "-display", display, "-window", "root", "-size", "640x480", "xc:#ff0000"],
                           timeout=30, stderr=subprocess.DEVNULL)
            shot = h.screenshot()
            self.assertEqual(h.pixel(shot, 320, 240), (255, 0, 0))
            self.assertEqual(h.colour_count(shot, 10, 20, 30, 40, (250, 10, 10), tolerance=10), 30 * 40)
            self.assertEqual(h.colour_count(shot, 0, 0, 8, 8, (0, 0, 255)), 0)
            h.click(100, 100)
            self.assertEqual(h.xdotool("getmouselocation", "--shell").split()[:2], ["X=100", "Y=100"])

            started = [p.popen] + [x.popen for x in h._started]
            h.stop(p)
            self.assertTrue(h.log_text(prog).rstrip().endswith("退出程序！！"))
        for popen in started:
            self.assertIsNotNone(popen.poll())  # nothing left running
        self.assertFalse(os.path.exists(h.root))

    @unittest.skipUnless(os.path.isfile(os.path.join(os.environ.get("KESTROV_MEDIA_DIR", ""), "test.mp4")),
                         "media not made")
    def test_rtmp_stream(self):
        with harness.Harness(dist_dir=self.dist) as h:
            stream = h.start_rtmp("cam1")
            self.assertRegex(stream.url, r"^rtmp://127\.0\.0\.1:\d+/live/cam1$")
            h.stop(stream.publisher)  # the broadcast ends; nginx stays
            self.assertTrue(stream.nginx.alive())
            stopped = [stream.nginx.popen, stream.publisher.popen]
        for popen in stopped:
            self.assertIsNotNone(popen.poll())

    def test_failed_run_keeps_its_folder(self):
        with self.assertRaises(ValueError):
            with harness.Harness(dist_dir=self.dist) as h:
                prog = h.program_folder("t3")
                raise ValueError("a failing test")
        self.addCleanup(shutil.rmtree, h.root, True)
        self.assertTrue(os.path.isfile(os.path.join(prog, "Setting.ini")))

    def test_missing_program_is_reported(self):
        with harness.Harness(dist_dir=self.dist) as h:
            prog = h.program_folder("t2")
            with self.assertRaises(harness.HarnessError):
                h.start_program(prog, exe="PlovanUpdateDownload")
            with open(os.path.join(prog, "quits"), "w") as f:
                f.write("#!/bin/sh\necho gone >&2\nexit 3\n")
            os.chmod(os.path.join(prog, "quits"), 0o755)
            with self.assertRaisesRegex(harness.HarnessError, "exit 3.*gone"):
                h.start_program(prog, exe="quits", settle=10)  # returns as soon as it ends
            self.assertFalse(h.start_program(prog, exe="quits", settle=0).popen.wait(5) == 0)


if __name__ == "__main__":
    unittest.main()
