"""make-media: what it makes (checked with ffprobe) and that a second run keeps it."""

import json
import os
import subprocess
import sys
import time
import unittest

import scripted_client  # noqa: F401
from demoserver.media import is_ready

MAKE = os.path.join(scripted_client.SERVER_DIR, "make-media")
OUT = os.environ.get("KESTROV_MEDIA_DIR")


def probe(path, *args):
    r = subprocess.run(["ffprobe", "-v", "error", "-of", "json"] + list(args) + [path],
                       stdout=subprocess.PIPE, check=True)
    return json.loads(r.stdout)


@unittest.skipUnless(OUT, "KESTROV_MEDIA_DIR names the media folder")
class MakeMediaTest(unittest.TestCase):
    def test_make_then_keep(self):
        subprocess.run([sys.executable, MAKE, OUT], check=True, stdout=subprocess.DEVNULL)
        self.assertTrue(is_ready(OUT))
        stamp = os.stat(os.path.join(OUT, "test.mp4")).st_mtime_ns
        subprocess.run([sys.executable, MAKE, OUT], check=True, stdout=subprocess.DEVNULL)
        self.assertEqual(os.stat(os.path.join(OUT, "test.mp4")).st_mtime_ns, stamp)  # not made again

        streams = probe(os.path.join(OUT, "test.mp4"), "-show_streams")["streams"]
        self.assertEqual(sorted(s["codec_name"] for s in streams), ["aac", "h264"])
        keys = probe(os.path.join(OUT, "test.mp4"), "-select_streams", "v", "-skip_frame", "nokey",
                     "-show_entries", "frame=pts_time", "-show_frames")["frames"]
        times = [round(float(f["pts_time"])) for f in keys]
        self.assertEqual(times, list(range(len(times))))  # one key frame a second
        self.assertGreaterEqual(len(times), 5)
        webm = probe(os.path.join(OUT, "test.webm"), "-show_streams")["streams"]
        self.assertEqual(sorted(s["codec_name"] for s in webm), ["vorbis", "vp8"])
        with open(os.path.join(OUT, "hls", "index.m3u8")) as f:
            self.assertGreaterEqual(f.read().count("#EXTINF:1.0"), 5)


if __name__ == "__main__":
    unittest.main()
