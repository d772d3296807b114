#!/usr/bin/python3
"""Whole-program footprint of the installed terminal against the demo server under Xvfb:
PSS of the terminal's whole process tree and the CPU share of that tree and of the X
server, in each state a classroom sees (logged in and idle, a notice, an on-demand video,
a live HLS stream), and VLC's own player on the same file at the same picture size as
the yardstick, in the same run. Qt's floor follows (bench_qt_floor, built with the
benchmarks): a full-screen picture with and without the RHI widget path the terminal
needs, and the same notice page in one bare QWebEngineView. Prints a table.

  bench/whole/footprint.py [--width 1920 --height 1080] [--settle 8] [--window 10]

Uses build/test-dist (or KESTROV_DIST_DIR) and the demo media; runs the terminal with a
private runtime folder. VLC refuses to run as root: as root it runs as `nobody`.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
import measure  # noqa: E402

DIST = os.environ.get("KESTROV_DIST_DIR") or os.path.join(harness.REPO, "build", "test-dist")
ACCOUNT = {"username": "T042", "password": "pw-42", "terminalId": 42, "terminalGroupId": 7}
LONG = 3600 * 1000

STATES = [
    ("logged in, main picture", None, None),
    ("a notice shown", {"type": "notice", "url": "{http}/notice.html?id=welcome"}, "******开始公告任务"),
    ("on-demand mp4 playing", {"type": "vod", "url": "{http}/media/test.mp4"}, "TFramePointPlayer.PlayVideo"),
    ("live HLS playing", {"type": "live", "url": "{http}/live/bench.m3u8"}, "TFrameDirectPlayer.tmrPlayNowTimer"),
]


def xvfb_pid(h):
    return next(p.popen.pid for p in h._started if p.name == "Xvfb")


def measure_tree(root, xserver, settle, window):
    time.sleep(settle)  # let the state reach its steady picture before counting
    cpu = measure.cpu_share([root, xserver], window)
    s = measure.sample(root)
    return s["pss_mb"], cpu[root], cpu[xserver], s["procs"]


def measure_program(h, cmd, env, args):
    """Starts cmd, measures its tree once it settled, and ends it."""
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        return measure_tree(p.pid, xvfb_pid(h), args.settle, args.window)
    finally:
        p.terminate()
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()


def yardstick(h, media, vout, args):
    """VLC's own player on the demo file, zoomed to the screen's height."""
    cvlc = shutil.which("cvlc")
    if cvlc is None:
        return None
    cmd = [cvlc, "--no-one-instance", "--intf=dummy", "--loop", "--no-video-title-show", "--vout=" + vout,
           "--zoom=%g" % (args.height / 360.0), os.path.join(media, "test.mp4")]
    if os.geteuid() == 0:
        cmd = ["runuser", "-u", "nobody", "--"] + cmd
    # runuser forks the player: the tree from runuser down holds it.
    return measure_program(h, cmd, dict(os.environ, DISPLAY=h.display, HOME="/tmp"), args)


def qt_floor(h, args, what, rhi, url=None):
    """Qt alone in a state of the terminal, full screen; None without the floor program."""
    program = os.environ.get("KESTROV_QT_FLOOR") or os.path.join(harness.REPO, "build", "bench", "whole",
                                                                   "bench_qt_floor")
    if not os.access(program, os.X_OK):
        return None
    env = dict(os.environ, DISPLAY=h.display, HOME="/tmp", QT_WIDGETS_RHI="1" if rhi else "0")
    env.pop("QT_QPA_PLATFORM", None)
    if os.geteuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    return measure_program(h, [program, what] + ([url] if url else []), env, args)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--width", type=int, default=1920)
    ap.add_argument("--height", type=int, default=1080)
    ap.add_argument("--settle", type=float, default=8.0, help="seconds in a state before measuring")
    ap.add_argument("--window", type=float, default=10.0, help="seconds the CPU share is averaged over")
    args = ap.parse_args()
    if not os.access(os.path.join(DIST, "KestrovShow"), os.X_OK):
        sys.exit("no KestrovShow in %s: build and install first (cmake --build build --target kestrov_dist)" % DIST)

    rows = []
    with harness.Harness(dist_dir=DIST) as h:
        h.start_display(args.width, args.height)
        media = os.environ.get("KESTROV_MEDIA_DIR") or h.make_media()
        srv = h.start_server({"accounts": [ACCOUNT], "schedule": {"tasks": []}}, media_dir=media)
        prog = h.program_folder("bench", server=srv, user="T042", password="pw-42",
                                settings={"APP": {"AutoHide": "0"}})
        term = h.start_program(prog)
        srv.wait_event("recv", key="002", timeout=60)
        xs = xvfb_pid(h)
        mark = 0
        for name, task, line in STATES:
            if task:
                srv.set_schedule({"tasks": [dict(task, id=900 + len(rows), atMs=0, durationMs=LONG)]})
                found = h.wait_log(prog, line, timeout=60, after=mark)
                mark = found.end()
            rows.append((name,) + measure_tree(term.popen.pid, xs, args.settle, args.window))
        srv.set_schedule({"tasks": []})
        # The terminal ends first: its pages and libraries would share theirs with Qt's floor.
        h.stop(term)
        notice = STATES[1][1]["url"].replace("{http}", srv.base)
        for name, what, rhi, url in (("Qt alone: full-screen picture, RHI widget path", "picture", True, None),
                                     ("Qt alone: full-screen picture, plain raster", "picture", False, None),
                                     ("Qt alone: the notice page in one web view", "page", True, notice)):
            r = qt_floor(h, args, what, rhi, url)
            if r:
                rows.append((name,) + r)
        for vout in ("xcb_x11", "gl"):
            r = yardstick(h, media, vout, args)
            if r:
                rows.append(("VLC's own player, --vout=%s" % vout,) + r)

    print("\n%dx%d, settle %.0f s, CPU over %.0f s (1.00 = one core)" % (args.width, args.height, args.settle,
                                                                         args.window))
    print("| state | PSS MB | CPU | X server CPU | processes |")
    print("|---|---|---|---|---|")
    for name, pss, cpu, xcpu, procs in rows:
        print("| %s | %.0f | %.2f | %.2f | %d |" % (name, pss, cpu, xcpu, procs))


if __name__ == "__main__":
    main()
