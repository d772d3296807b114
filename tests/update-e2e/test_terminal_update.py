"""The whole self-update: the installed terminal gets an update notice from the demo server,
writes Update.ini once and starts the updater, which downloads the signed package from the
demo server, unpacks it into the terminal's folder and starts the installer it brought.

Arguments: <sign-package>. Exits 77 (CTest: skipped) while the terminal or the updater is
not installed in the dist folder.
"""

import os
import select
import shutil
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import harness  # noqa: E402

DIST = os.environ.get("KESTROV_DIST_DIR") or os.path.join(harness.REPO, "build", "dist")
SIGNER = sys.argv[1] if len(sys.argv) > 1 else ""


def read_gbk_ini(path):
    with open(path, "rb") as f:
        return f.read().decode("gbk")


class TerminalUpdateTest(unittest.TestCase):
    def test_notice_reaches_terminal_and_verified_installer_runs(self):
        with harness.Harness(dist_dir=DIST) as h:
            keys = os.path.join(h.root, "keys")
            subprocess.run([SIGNER, "keygen", os.path.join(keys, "k.key"), os.path.join(keys, "k.pub")], check=True)
            fifo = os.path.join(h.root, "installer.fifo")
            os.mkfifo(fifo)
            mark = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
            src = os.path.join(h.root, "src")
            os.makedirs(os.path.join(src, "doc"))
            with open(os.path.join(src, "PlovanUpdateCovert"), "w") as f:
                f.write("#!/bin/sh\necho installer ran > '%s'\n" % fifo)
            with open(os.path.join(src, "doc", "release.txt"), "w") as f:
                f.write("2.7\n")
            packages = os.path.join(h.root, "packages")
            os.makedirs(packages)
            package = os.path.join(packages, "Updates.zip")
            subprocess.run([SIGNER, "pack", src, package], check=True)
            subprocess.run([SIGNER, "sign", os.path.join(keys, "k.key"), package], check=True)

            h.start_display()
            srv = h.start_server({"schedule": {"tasks": []}, "packages": packages,
                                  "update": {"version": "2.7", "url": "{http}/packages/Updates.zip",
                                             "inStatus": True, "inLogin": False}})
            with open(os.path.join(keys, "k.pub")) as f:
                trusted = f.read()
            prog = h.program_folder("t1", server=srv, files={"UpdateKeys.txt": trusted})
            terminal = h.start_program(prog)

            srv.wait_event("recv", key="002", timeout=40)
            ready, _, _ = select.select([mark], [], [], 30)
            self.assertTrue(ready, "the installer did not start; downloads: %s; terminal log:\n%s"
                            % (srv.events("http"), h.log_text(prog)[-2000:]))
            self.assertEqual(os.read(mark, 100).decode().strip(), "installer ran")

            ini = read_gbk_ini(os.path.join(prog, "Update.ini"))
            self.assertEqual(ini, "[update]\r\nurl=%s/packages/Updates.zip\r\nversion=2.7\r\n" % srv.base)
            with open(os.path.join(prog, "doc", "release.txt")) as f:
                self.assertEqual(f.read(), "2.7\n")
            self.assertEqual(len(srv.events("http", path="/packages/Updates.zip")), 1)
            self.assertEqual(len(srv.events("http", path="/packages/Updates.zip.sig")), 1)
            self.assertTrue(terminal.alive(), "the terminal keeps running after the hand-off")

            # Once per run: a further notice (pushed at once) writes nothing and starts nothing.
            os.remove(os.path.join(prog, "Update.ini"))
            since = srv.events()[-1]["seq"]
            srv.push()
            srv.wait_event("send", key="002", since=since, timeout=10)
            time.sleep(3)  # the hand-off would follow within about a second
            self.assertFalse(os.path.exists(os.path.join(prog, "Update.ini")))
            self.assertEqual(len(srv.events("http", path="/packages/Updates.zip")), 1)
            os.close(mark)


if __name__ == "__main__":
    for exe in ("KestrovShow", "PlovanUpdateDownload"):
        if not os.access(os.path.join(DIST, exe), os.X_OK):
            print("skipped: no %s in %s" % (exe, DIST))
            sys.exit(77)
    unittest.main(argv=[sys.argv[0], "-v"])
