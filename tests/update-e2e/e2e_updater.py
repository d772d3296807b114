#!/usr/bin/env python3
"""End to end: the real PlovanUpdateDownload against a local HTTP server.

Arguments: <PlovanUpdateDownload> <sign-package>. Each scenario lays out a fresh program
folder (the updater, its trusted key, Update.ini), serves a package signed with the
sign-package tool and runs the updater offscreen until it ends.
"""
import os
import select
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
UPDATER, SIGNER = sys.argv[1], sys.argv[2]
INSTALLER = "PlovanUpdateCovert"
# The updater's stall time-out; libcurl judges the speed over its last 5 s of transfer,
# so a stall right after a burst of data is noticed up to 5 s later.
STALL_LIMIT_S = 20 + 5


class Server:
    def __init__(self, root):
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "fixture_server.py"), root],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.port = int(self.proc.stdout.readline().split()[1])

    def url(self, path):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


class UpdaterEndToEnd(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kestrov-e2e-")
        self.app = os.path.join(self.tmp, "app")
        self.served = os.path.join(self.tmp, "served")
        self.src = os.path.join(self.tmp, "src")
        for d in (self.app, self.served, self.src):
            os.makedirs(d)
        shutil.copy2(UPDATER, os.path.join(self.app, os.path.basename(UPDATER)))
        self.keys = os.path.join(self.tmp, "keys")
        self.sign("keygen", os.path.join(self.keys, "pub.key"), os.path.join(self.keys, "pub.txt"))
        shutil.copy(os.path.join(self.keys, "pub.txt"), os.path.join(self.app, "UpdateKeys.txt"))
        self.fifo = os.path.join(self.tmp, "mark.fifo")
        os.mkfifo(self.fifo)
        self.mark_fd = os.open(self.fifo, os.O_RDWR | os.O_NONBLOCK)
        self.server = Server(self.served)

    def tearDown(self):
        self.server.stop()
        os.close(self.mark_fd)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def sign(self, *args):
        subprocess.run([SIGNER, *args], check=True)

    def make_package(self, name, key="pub.key"):
        """The source folder packed, with a test installer that reports its start."""
        with open(os.path.join(self.src, INSTALLER), "w") as f:
            f.write("#!/bin/sh\necho \"installer ran in $(pwd)\" > '%s'\n" % self.fifo)
        os.makedirs(os.path.join(self.src, "doc"), exist_ok=True)
        with open(os.path.join(self.src, "doc", "new.txt"), "w") as f:
            f.write("new version\n")
        with open(os.path.join(self.src, "payload.bin"), "wb") as f:
            f.write(os.urandom(600000))
        package = os.path.join(self.served, name)
        self.sign("pack", self.src, package)
        if key:
            self.sign("sign", os.path.join(self.keys, key), package)
        return package

    def point_at(self, path):
        with open(os.path.join(self.app, "Update.ini"), "wb") as f:
            f.write(b"[update]\r\nurl=" + self.server.url(path).encode() + b"\r\nversion=2.7\r\n")

    def run_updater(self, limit_s=40):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        start = time.monotonic()
        proc = subprocess.run([os.path.join(self.app, os.path.basename(UPDATER))], cwd=self.tmp, env=env,
                              capture_output=True, text=True, timeout=limit_s)
        return proc, time.monotonic() - start

    def installer_report(self, deadline_s):
        ready, _, _ = select.select([self.mark_fd], [], [], deadline_s)
        return os.read(self.mark_fd, 512).decode().strip() if ready else ""

    def app_files(self):
        out = set()
        for root, dirs, files in os.walk(self.app):
            for n in files + dirs:
                out.add(os.path.relpath(os.path.join(root, n), self.app))
        return out

    def test_signed_package_is_unpacked_and_its_installer_started(self):
        package = self.make_package("Updates.zip")
        self.point_at("slow/Updates.zip")
        os.makedirs(os.path.join(self.app, "Update", "old"))
        proc, _ = self.run_updater()
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(self.installer_report(10), "installer ran in " + self.app)
        with open(os.path.join(self.app, "doc", "new.txt")) as f:
            self.assertEqual(f.read(), "new version\n")
        with open(os.path.join(self.app, "payload.bin"), "rb") as a, \
                open(os.path.join(self.src, "payload.bin"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        with open(os.path.join(self.app, "Updates.zip"), "rb") as a, open(package, "rb") as b:
            self.assertEqual(a.read(), b.read())
        self.assertNotIn("Update", self.app_files())
        self.assertIn("installer started", proc.stderr)

    def test_bad_signature_changes_nothing(self):
        self.sign("keygen", os.path.join(self.keys, "other.key"), os.path.join(self.keys, "other.txt"))
        self.make_package("Updates.zip", key="other.key")
        self.point_at("Updates.zip")
        before = self.app_files()
        proc, _ = self.run_updater()
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn("package refused", proc.stderr)
        self.assertEqual(self.app_files(), before)
        self.assertEqual(self.installer_report(0), "")

    def test_missing_signature_changes_nothing(self):
        self.make_package("Updates.zip", key=None)
        self.point_at("Updates.zip")
        before = self.app_files()
        proc, _ = self.run_updater()
        self.assertIn("package refused", proc.stderr)
        self.assertEqual(self.app_files(), before)

    def test_stalled_server_ends_the_updater_within_the_time_out(self):
        self.make_package("Updates.zip")
        self.point_at("stall/Updates.zip")
        before = self.app_files()
        proc, elapsed = self.run_updater(limit_s=STALL_LIMIT_S + 15)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn("download failed", proc.stderr)
        self.assertLess(elapsed, STALL_LIMIT_S + 10)
        self.assertEqual(self.app_files(), before)  # no package, no partial file

    def test_without_update_ini_nothing_is_touched(self):
        before = self.app_files()
        proc, _ = self.run_updater()
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(self.app_files(), before)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
