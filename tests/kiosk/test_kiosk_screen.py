"""The installed terminal under Xvfb keeps the screen lit and parks the pointer:

- while it runs `xset q` shows the screen saver off, and the machine's own values are back
  once it ended in order, also after a killed terminal was started again (the first
  start's values are kept on the display, not the killed one's zeros);
- the pointer over the full-screen window hides after a few seconds without movement and
  comes back at the next move.

Exits 77 (CTest: skipped) while the terminal is not installed.
"""

import os
import signal
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import harness  # noqa: E402
import xstate  # noqa: E402

DIST = os.environ.get("KESTROV_DIST_DIR") or os.path.join(harness.REPO, "build", "dist")
MACHINE_SAVER = (7, 9)  # recognisable values standing for the machine's own


class KioskScreenTest(unittest.TestCase):
    def test_saver_off_while_running_and_restored_after_even_past_a_kill(self):
        with harness.Harness(dist_dir=DIST) as h:
            display = h.start_display()
            xstate.set_saver(display, *MACHINE_SAVER)
            srv = h.start_server({"schedule": {"tasks": []}})
            prog = h.program_folder("t1", server=srv)

            first = h.start_program(prog)
            srv.wait_event("recv", key="001", timeout=40)
            h.wait_until(lambda: xstate.saver_settings(display)[0] == 0, 20, what="the saver switched off")
            self.assertEqual(xstate.saver_settings(display), (0, MACHINE_SAVER[1]))

            # Killed, the terminal restores nothing; started again it must still know the
            # machine's values.
            os.kill(first.pid, signal.SIGKILL)
            first.popen.wait(20)
            h.stop(first)
            self.assertEqual(xstate.saver_settings(display)[0], 0)
            since = srv.events()[-1]["seq"]
            second = h.start_program(prog)
            srv.wait_event("recv", key="001", since=since, timeout=40)
            os.kill(second.pid, signal.SIGTERM)
            second.popen.wait(30)
            self.assertEqual(second.popen.returncode, 0)
            self.assertEqual(xstate.saver_settings(display), MACHINE_SAVER)

    def test_pointer_hides_over_the_window_and_returns_on_movement(self):
        with harness.Harness(dist_dir=DIST) as h:
            display = h.start_display()
            srv = h.start_server({"schedule": {"tasks": []}})
            prog = h.program_folder("t1", server=srv)
            h.start_program(prog)
            srv.wait_event("recv", key="001", timeout=40)
            h.xdotool("mousemove", 640, 300)
            h.wait_until(lambda: xstate.pointer_visible(display), 10, what="the pointer shown after a move")
            h.wait_until(lambda: not xstate.pointer_visible(display), 20, what="the pointer hidden")
            h.xdotool("mousemove", 660, 320)
            h.wait_until(lambda: xstate.pointer_visible(display), 10, what="the pointer back after a move")


if __name__ == "__main__":
    if not os.access(os.path.join(DIST, "KestrovShow"), os.X_OK):
        print("skipped: no KestrovShow in %s" % DIST)
        sys.exit(77)
    unittest.main()
