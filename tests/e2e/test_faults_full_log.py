"""A full log folder, end to end: a small tmpfs on the program folder's Log, mounted in a
mount namespace of the terminal's own. While nothing can be written the link and the screen
go on; once there is room again the log says how many entries it dropped.

Exits 77 (CTest: skipped) while no KestrovShow is installed in the dist folder, or where no
private mount namespace with a tmpfs can be had (as root, or unprivileged through a user
namespace).
"""

import errno
import os
import subprocess
import sys
import tempfile
import unittest

import harness
from test_faults import DIST, RED_NOTICE, wait_red_screen

LOG_BYTES = 256 * 1024
# Mounts a tmpfs on "$1" in the namespace unshare made, then becomes the program.
MOUNT_THEN_RUN = 'mkdir -p "$1" && mount -t tmpfs -o size=%d kestrov-log "$1" && shift && exec "$@"' % LOG_BYTES


def unshare_prefix():
    """The unshare options that give a private mount namespace where tmpfs can be mounted:
    plain as root, with a user namespace otherwise; None when neither works here."""
    choices = [["unshare", "-m", "--propagation", "private"]] if os.geteuid() == 0 else []
    choices.append(["unshare", "-r", "-m", "--propagation", "private"])
    with tempfile.TemporaryDirectory() as probe:
        for options in choices:
            r = subprocess.run(options + ["sh", "-c", MOUNT_THEN_RUN, "sh", os.path.join(probe, "Log"), "true"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if r.returncode == 0:
                return options
    return None


def fill(path):
    """Writes a file until the file system has no byte left; returns how much it took."""
    written = 0
    with open(path, "wb", buffering=0) as f:
        for size in (65536, 4096, 1):
            while True:
                try:
                    written += f.write(b"\0" * size)
                except OSError as e:
                    if e.errno != errno.ENOSPC:
                        raise
                    break
    return written


class FullLogTest(unittest.TestCase):
    def test_full_log_folder_stops_neither_link_nor_screen_and_the_log_says_so_later(self):
        prefix = unshare_prefix()
        with harness.Harness(dist_dir=DIST) as h:
            h.start_display()
            srv = h.start_server(dict(RED_NOTICE, schedule={"tasks": []}))  # the notice comes later
            prog = h.program_folder("t1", server=srv, user="T042", password="pw-42")
            env = {} if os.geteuid() == 0 else {"QTWEBENGINE_DISABLE_SANDBOX": "1"}  # root inside its namespace
            terminal = h.start_program(prog, env=env,
                                       wrap=prefix + ["sh", "-c", MOUNT_THEN_RUN, "sh", os.path.join(prog, "Log")])
            # The terminal's own view of its program folder, tmpfs and all.
            seen = "/proc/%d/root%s" % (terminal.pid, prog)
            login = srv.wait_event("recv", key="002", timeout=40)
            h.wait_log(seen, "接收到-》", timeout=30)
            self.assertEqual(os.listdir(os.path.join(prog, "Log")), [], "the log is in the terminal's namespace only")

            filled = fill(os.path.join(seen, "Log", "filler"))
            self.assertLess(filled, LOG_BYTES)
            # What is left is the slack of the log file's last page: a long message uses it up.
            srv.send(json={"key": "999", "pad": "x" * 16384})

            def failing():
                with open(terminal.err, errors="replace") as f:
                    return "cannot write log file" in f.read()
            h.wait_until(failing, timeout=30, what="the terminal's note that its log cannot be written")
            text_when_full = h.log_text(seen)
            # Nothing can be written now: the link goes on (two more status rounds) and a new
            # task still reaches the screen.
            since = srv.events()[-1]["seq"]
            srv.set_schedule(RED_NOTICE["schedule"])
            srv.wait_event("http", path="/notice.html", since=since, timeout=60)
            wait_red_screen(h, "full.png")
            first = srv.wait_event("recv", key="002", since=since, timeout=40)
            srv.wait_event("recv", key="002", since=first["seq"], timeout=40)
            self.assertEqual(srv.events("connect", since=login["seq"]), [], "the link was never dropped")
            self.assertTrue(terminal.alive())
            self.assertEqual(h.log_text(seen), text_when_full, "nothing written while the folder is full")

            # Room again: the next entry is preceded by what was lost, as an entry of its own
            # (its stamp begins a line, though the disk filled in the middle of an entry).
            os.remove(os.path.join(seen, "Log", "filler"))
            h.wait_log(seen, "日志写入失败，丢弃 ", timeout=60, after=len(text_when_full))
            notes = [text for _, kind, text in h.log_entries(seen)
                     if kind == "错误" and text.startswith("日志写入失败，丢弃 ")]
            self.assertEqual(len(notes), 1, h.log_text(seen)[len(text_when_full) - 200:][:1500])
            self.assertGreater(int(notes[0].split(" ")[1]), 0)
            self.assertTrue(terminal.alive())


if __name__ == "__main__":
    if not os.access(os.path.join(DIST, "KestrovShow"), os.X_OK):
        print("skipped: no KestrovShow in %s" % DIST)
        sys.exit(77)
    if unshare_prefix() is None:
        print("skipped: no private mount namespace with a tmpfs can be had here")
        sys.exit(77)
    unittest.main()
