"""An update rolled out to a running terminal, end to end, as a publisher does it:

a key pair, the public key in the terminal's UpdateKeys.txt, the program folder packed and
signed by tools/rollout/make-update (stamped as version 1.2.7.0) and published on the demo
server, which announces version 2.7. The terminal hands over to the updater, which
downloads and checks the package and starts its installer (tools/rollout/PlovanUpdateCovert):
the closer ends the terminal, the files are replaced, Setting.ini records 2.7 and the new
terminal starts, logs in again and shows "2.7" where "2.6" was. It does not update again.

The closer ends every KestrovShow of this user: run it where no other terminal of the
same user runs (CTest's resource lock keeps this suite's own apart).

Arguments: <sign-package>. Exits 77 (CTest: skipped) while the terminal is not installed.
"""

import os
import signal
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import harness  # noqa: E402

DIST = os.environ.get("KESTROV_DIST_DIR") or os.path.join(harness.REPO, "build", "dist")
SIGNER = sys.argv[1] if len(sys.argv) > 1 else ""
MAKE_UPDATE = os.path.join(harness.REPO, "tools", "rollout", "make-update")
# The version label at the bottom left of the tool strip (1280x720).
LABEL = (120, 672, 120, 28)


def file_version(path):
    """The FileVersion text of the executable's version note."""
    with open(path, "rb") as f:
        data = f.read()
    at = data.find(b"Kestrov\0")
    while at >= 0:
        desc = data[at + 8:at + 40].split(b"\0")[0]
        if desc[:1].isdigit():
            return desc.decode()
        at = data.find(b"Kestrov\0", at + 1)
    return ""


def terminals_of(folder):
    """Process ids whose executable is folder/KestrovShow."""
    exe = os.path.join(folder, "KestrovShow")
    out = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % name) in (exe, exe + " (deleted)"):
                    out.append(int(name))
            except OSError:
                pass
    return out


def label_picture(h, name):
    """The version label's pixels, with the tool strip brought back by a click."""
    h.click(640, 300)
    h.wait_until(lambda: h.colour_count(h.screenshot(name), 0, 650, 1280, 10, (255, 255, 255), 10) > 10000, 15,
                 what="the tool strip shown")
    shot = h.screenshot(name)
    return subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (LABEL[2], LABEL[3], LABEL[0], LABEL[1]),
                           "+repage", "-depth", "8", "rgb:-"], check=True, stdout=subprocess.PIPE).stdout


class RolloutTest(unittest.TestCase):
    def test_new_version_replaces_the_running_terminal(self):
        with harness.Harness(dist_dir=DIST) as h:
            keys = os.path.join(h.root, "keys")
            subprocess.run([SIGNER, "keygen", os.path.join(keys, "publisher.key"), os.path.join(keys, "publisher.pub")],
                           check=True)
            with open(os.path.join(keys, "publisher.pub")) as f:
                trusted = f.read()
            packages = os.path.join(h.root, "packages")
            os.makedirs(packages)

            h.start_display()
            srv = h.start_server({"schedule": {"tasks": []}, "packages": packages})
            prog = h.program_folder("kiosk", server=srv, files={"UpdateKeys.txt": trusted})
            old = h.start_program(prog)
            first_login = srv.wait_event("recv", key="001", timeout=40)
            self.assertEqual(file_version(os.path.join(prog, "KestrovShow")), "1.2.6.0")
            old_label = label_picture(h, "before.png")

            subprocess.run([MAKE_UPDATE, "--from", DIST, "--key", os.path.join(keys, "publisher.key"), "--out",
                            packages, "--stamp", "1.2.7.0", "--signer", SIGNER], check=True)
            srv.set_update("2.7", srv.base + "/packages/Updates.zip")

            new_pids = []
            try:
                h.wait_until(lambda: not old.alive(), 90, what="the closer ending the old terminal")
                install_log = os.path.join(prog, "Log", "update-install.log")
                h.wait_file(install_log, 30, lambda p: "started " in open(p).read())
                new_pids = h.wait_until(lambda: terminals_of(prog), 20, what="the new terminal")
                login = srv.wait_event("recv", key="001", since=first_login["seq"], timeout=40)
                self.assertTrue(login["loginOk"])

                with open(install_log) as f:
                    self.assertIn("installed version 2.7", f.read())
                self.assertEqual(file_version(os.path.join(prog, "KestrovShow")), "1.2.7.0")
                self.assertEqual(os.readlink("/proc/%d/exe" % new_pids[0]), os.path.join(prog, "KestrovShow"),
                                 "the terminal that came back runs the new file")
                self.assertEqual(h.read_settings(prog)["update"]["version"], "2.7")
                self.assertTrue(os.access(os.path.join(prog, "PlovanUpdateDownload"), os.X_OK))
                self.assertNotEqual(label_picture(h, "after.png"), old_label, "the version label changed")

                # The same announcement again: the installed version equals it, no download.
                since = srv.events()[-1]["seq"]
                srv.push()
                srv.wait_event("send", key="002", since=since, timeout=20)
                time.sleep(3)  # a hand-off would follow within about a second
                self.assertEqual(len(srv.events("http", path="/packages/Updates.zip")), 1)
            finally:
                for pid in new_pids or terminals_of(prog):
                    try:
                        os.kill(pid, signal.SIGTERM)
                    except ProcessLookupError:
                        pass
                for pid in new_pids:
                    h.wait_until(lambda: not os.path.exists("/proc/%d/exe" % pid) or
                                 open("/proc/%d/stat" % pid).read().split()[2] == "Z", 20, what="the end")
                    try:
                        os.killpg(pid, signal.SIGKILL)  # its browser helpers; the group is its own
                    except (ProcessLookupError, PermissionError):
                        pass


if __name__ == "__main__":
    if not os.access(os.path.join(DIST, "KestrovShow"), os.X_OK):
        print("skipped: no KestrovShow in %s" % DIST)
        sys.exit(77)
    unittest.main(argv=[sys.argv[0], "-v"])
