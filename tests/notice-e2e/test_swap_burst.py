"""A burst of screenshots across a pre-loaded notice swap on a real X server (Xvfb):
old page, then new page, no frame of an older page and no blank frame between."""

import os
import subprocess
import sys
import unittest

import harness

SWAP_BURST = os.environ.get("KESTROV_SWAP_BURST", "")


class SwapBurstTest(unittest.TestCase):
    def test_swap_shows_old_then_new_page_only(self):
        with harness.Harness(dist_dir=harness.REPO) as h:
            display = h.start_display(width=640, height=360)
            out = os.path.join(h.root, "burst")
            env = dict(os.environ, DISPLAY=display)
            env.pop("QT_QPA_PLATFORM", None)
            if os.geteuid() == 0:
                env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
            run = subprocess.run([SWAP_BURST, out], env=env, capture_output=True, text=True, timeout=120)
            print(run.stdout)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr[-2000:])
            self.assertIn("clean swap", run.stdout)


if __name__ == "__main__":
    if not os.access(SWAP_BURST, os.X_OK):
        print("skipped: no swap burst program")
        sys.exit(77)
    unittest.main()
