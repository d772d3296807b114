"""A burst of screenshots across a pre-loaded notice swap on a real X server (Xvfb):
old page, then new page, no frame of an older page and no blank frame between.

The control run hides the pre-loading panel instead of stacking it beneath, as a naive
swap would: the same burst then catches a frame of the older page, which shows that the
burst can see the fault it guards against."""

import os
import re
import subprocess
import sys
import unittest

import harness

SWAP_BURST = os.environ.get("KESTROV_SWAP_BURST", "")


def burst(h, name, *args):
    out = os.path.join(h.root, name)
    env = dict(os.environ, DISPLAY=h.display)
    env.pop("QT_QPA_PLATFORM", None)
    if os.geteuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    run = subprocess.run([SWAP_BURST, out, *args], env=env, capture_output=True, text=True, timeout=120)
    print(run.stdout)
    frames = re.search(r"^frames: (\S*)$", run.stdout, re.M)
    return run, frames.group(1) if frames else ""


class SwapBurstTest(unittest.TestCase):
    def test_swap_shows_old_then_new_page_only(self):
        with harness.Harness(dist_dir=harness.REPO) as h:
            h.start_display(width=640, height=360)
            run, frames = burst(h, "burst")
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr[-2000:])
            self.assertIn("clean swap", run.stdout)
            self.assertRegex(frames, r"^A{3,}B{3,}$")

    def test_control_a_hidden_preload_shows_an_older_page(self):
        with harness.Harness(dist_dir=harness.REPO) as h:
            h.start_display(width=640, height=360)
            seen = []
            for attempt in range(3):  # the stale frame lasts a few tens of ms
                run, frames = burst(h, "control-%d" % attempt, "--hidden")
                self.assertIn(run.returncode, (0, 1), run.stderr[-2000:])
                seen.append(frames)
                if re.search(r"[CW]", frames):
                    break
            self.assertRegex(seen[-1], r"[CW]", "no stale or blank frame caught in %s" % seen)


if __name__ == "__main__":
    if not os.access(SWAP_BURST, os.X_OK):
        print("skipped: no swap burst program")
        sys.exit(77)
    unittest.main()
