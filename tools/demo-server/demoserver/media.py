"""Test media, made with ffmpeg: a test pattern with a tone and one key frame a second.

  test.mp4          H.264 + AAC, moov first (libVLC on-demand and file playback)
  test.webm         VP8 + Vorbis, 480x270 (the web player page; Chromium plays it natively)
  hls/index.m3u8    1 s MPEG-TS segments of test.mp4 (replayed as a live stream)

Idempotent: a stamp file names the recipe; a folder made by the same recipe is left as it
is. Concurrent callers serialise on a lock file, and a build goes to a temporary folder
that replaces the old one only when complete.
"""

import fcntl
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

DURATION_S = 10
SIZE = "640x360"
RATE = 25

STEPS = [
    ["-f", "lavfi", "-i", "testsrc2=size=%s:rate=%d:duration=%d" % (SIZE, RATE, DURATION_S),
     "-f", "lavfi", "-i", "sine=frequency=440:beep_factor=4:sample_rate=44100:duration=%d" % DURATION_S,
     "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", str(RATE), "-keyint_min", str(RATE),
     "-sc_threshold", "0", "-c:a", "aac", "-b:a", "96k", "-movflags", "+faststart", "-shortest", "test.mp4"],
    # libvpx's own threads thrash on a busy machine: one thread is many times faster here.
    ["-i", "test.mp4", "-vf", "scale=480:270", "-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "16",
     "-b:v", "500k", "-g", str(RATE), "-threads", "1", "-c:a", "libvorbis", "test.webm"],
    ["-i", "test.mp4", "-c", "copy", "-f", "hls", "-hls_time", "1", "-hls_list_size", "0",
     "-hls_segment_filename", "hls/seg%03d.ts", "hls/index.m3u8"],
]
RECIPE = hashlib.sha256(repr(STEPS).encode()).hexdigest()[:16]
STAMP = ".recipe"
OUTPUTS = ["test.mp4", "test.webm", "hls/index.m3u8"]


def is_ready(out_dir):
    try:
        with open(os.path.join(out_dir, STAMP)) as f:
            if f.read().strip() != RECIPE:
                return False
    except OSError:
        return False
    return all(os.path.isfile(os.path.join(out_dir, o)) for o in OUTPUTS)


def make_media(out_dir, ffmpeg="ffmpeg", log=sys.stderr):
    """Makes the media in `out_dir` unless they are there already; returns out_dir."""
    out_dir = os.path.abspath(out_dir)
    parent = os.path.dirname(out_dir)
    os.makedirs(parent, exist_ok=True)
    with open(out_dir + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if is_ready(out_dir):
            return out_dir
        if shutil.which(ffmpeg) is None:
            raise RuntimeError("ffmpeg is missing (scripts/setup installs it)")
        work = tempfile.mkdtemp(prefix=".media-", dir=parent)
        os.chmod(work, 0o755)  # served to browsers and players of any user
        try:
            os.makedirs(os.path.join(work, "hls"))
            for step in STEPS:
                cmd = [ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-y"] + step
                r = subprocess.run(cmd, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                if r.returncode != 0:
                    raise RuntimeError("ffmpeg failed (%s): %s" % (" ".join(step[-1:]), r.stdout.decode(errors="replace")))
            with open(os.path.join(work, STAMP), "w") as f:
                f.write(RECIPE + "\n")
            if os.path.isdir(out_dir):
                shutil.rmtree(out_dir)
            os.rename(work, out_dir)
            work = None
            if log:
                log.write("make-media: made %s\n" % out_dir)
        finally:
            if work is not None:
                shutil.rmtree(work, ignore_errors=True)
    return out_dir


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if len(argv) != 1 or argv[0].startswith("-"):
        print("usage: make-media OUT_DIR", file=sys.stderr)
        return 2
    try:
        print(make_media(argv[0]))
    except (RuntimeError, OSError) as e:
        print("make-media: %s" % e, file=sys.stderr)
        return 1
    return 0
