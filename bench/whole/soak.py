#!/usr/bin/python3
"""Soak run of the installed terminal against the demo server under Xvfb: a rotation of
tasks for N minutes, with PSS, descriptors, threads and processes of the terminal's whole
tree sampled every minute, and the ratio of the last third to the first third. Prints a
table.

  bench/whole/soak.py [--minutes 30] [--rotation notice,vod,live,idle] [--each 20]

Rotations name 20 s (--each) slots: notice, vod (the demo mp4), live (HLS), web (RTMP
through the web player, needs nginx-rtmp) and idle.
"""

import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
import measure  # noqa: E402

DIST = os.environ.get("KESTROV_DIST_DIR") or os.path.join(harness.REPO, "build", "test-dist")
ACCOUNT = {"username": "T042", "password": "pw-42", "terminalId": 42, "terminalGroupId": 7}
SLOTS = {
    "notice": {"type": "notice", "url": "{http}/notice.html?id=soak"},
    "vod": {"type": "vod", "url": "{http}/media/test.mp4"},
    "live": {"type": "live", "url": "{http}/live/soak.m3u8"},
    "web": {"type": "live", "url": "rtmp://{host}/live/soak"},
}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--minutes", type=float, default=30)
    ap.add_argument("--rotation", default="notice,vod,live,idle")
    ap.add_argument("--each", type=int, default=20, help="seconds per slot")
    ap.add_argument("--width", type=int, default=1920)
    ap.add_argument("--height", type=int, default=1080)
    args = ap.parse_args()
    names = [n.strip() for n in args.rotation.split(",") if n.strip()]
    for n in names:
        if n not in SLOTS and n != "idle":
            sys.exit("unknown slot %r (known: %s, idle)" % (n, ", ".join(SLOTS)))
    tasks = []
    for i, n in enumerate(names):
        if n != "idle":
            tasks.append(dict(SLOTS[n], id=700 + i, atMs=i * args.each * 1000, durationMs=args.each * 1000))
    schedule = {"loop": True, "periodMs": len(names) * args.each * 1000, "tasks": tasks}

    rows = []
    with harness.Harness(dist_dir=DIST) as h:
        h.start_display(args.width, args.height)
        if "web" in names:
            h.start_rtmp("soak")
        media = os.environ.get("KESTROV_MEDIA_DIR") or h.make_media()
        srv = h.start_server({"accounts": [ACCOUNT], "schedule": {"tasks": []}}, media_dir=media)
        prog = h.program_folder("soak", server=srv, user="T042", password="pw-42",
                                settings={"APP": {"AutoHide": "0"}})
        term = h.start_program(prog)
        srv.wait_event("recv", key="002", timeout=60)
        srv.set_schedule(schedule)
        start = time.monotonic()
        minute = 0
        while minute < args.minutes:
            minute += 1
            time.sleep(max(0.0, start + minute * 60 - time.monotonic()))
            if not term.alive():
                sys.exit("the terminal ended at minute %d" % minute)
            s = measure.sample(term.popen.pid)
            rows.append(s)
            print("%3d min  PSS %6.0f MB  main anon %6.0f MB  fds %4d  threads %4d  processes %2d"
                  % (minute, s["pss_mb"], s["anon_main_mb"], s["fds"], s["threads"], s["procs"]), flush=True)

    third = max(1, len(rows) // 3)

    def ratio(key):
        first = sum(r[key] for r in rows[:third]) / third
        last = sum(r[key] for r in rows[-third:]) / third
        return last / first if first else float("nan")

    print("\n%s, %d s each, %.0f min at %dx%d" % (",".join(names), args.each, args.minutes, args.width, args.height))
    print("| figure | first third | last third | last / first |")
    print("|---|---|---|---|")
    for key, label in (("pss_mb", "PSS MB (tree)"), ("anon_main_mb", "anonymous MB (main)"), ("fds", "descriptors"),
                       ("threads", "threads"), ("procs", "processes")):
        first = sum(r[key] for r in rows[:third]) / third
        last = sum(r[key] for r in rows[-third:]) / third
        print("| %s | %.0f | %.0f | %.2f |" % (label, first, last, ratio(key)))


if __name__ == "__main__":
    main()
