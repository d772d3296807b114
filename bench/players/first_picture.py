#!/usr/bin/python3
"""Time to the first picture after the video component starts, per kind of live source,
each served on 127.0.0.1 the way the end-to-end tests serve it: an RTSP camera (GStreamer,
through the terminal's RTSP bridge), HLS (the demo server), HTTP progressive (cvlc as
nobody), RTMP (nginx-rtmp; libVLC's own client, for comparison: the terminal shows RTMP
through the server's web page).

    first_picture.py <bench_first_picture binary> [runs]

Prints a table of milliseconds (median, min, max over the runs); exits 1 when a kind gave
no picture at all. Needs the demo media
(build/demo-media, made when missing) and the test packages of scripts/setup.
"""

import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import harness  # noqa: E402


def measure(probe, url, runs):
    r = subprocess.run([probe, url, str(runs)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60 * runs)
    lines = r.stdout.decode().splitlines()
    return [int(v) for v in lines if v.isdigit()], [v.split()[1] for v in lines if v.startswith("fail")]


def main():
    probe = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    with harness.Harness() as h:
        media = h.make_media()
        os.environ["KESTROV_MEDIA_DIR"] = media
        srv = h.start_server({"schedule": {"tasks": []}}, media_dir=media)
        sources = [
            ("rtsp (bridge)", h.start_rtsp().url),
            ("hls", srv.base + "/live/demo.m3u8"),
            ("http progressive", h.start_http_stream().url),
            ("rtmp (libVLC)", h.start_rtmp("bench").url),
        ]
        print("%-18s %5s %8s %8s %8s  %s" % ("source", "runs", "median", "min", "max", "failed runs"))
        pictureless = 0
        for name, url in sources:
            times, failed = measure(probe, url, runs)
            pictureless += not times
            if times:
                print("%-18s %5d %8d %8d %8d  %s" % (name, len(times), statistics.median(times), min(times),
                                                      max(times), " ".join(failed) or "-"))
            else:
                print("%-18s %5d %8s %8s %8s  %s" % (name, 0, "-", "-", "-", " ".join(failed)))
            sys.stdout.flush()
    return 1 if pictureless else 0


if __name__ == "__main__":
    sys.exit(main())
