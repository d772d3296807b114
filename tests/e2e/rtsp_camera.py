#!/usr/bin/python3
"""A test RTSP camera: GStreamer's RTSP server on 127.0.0.1 with scrolling colour bars in
H.264 (640x360, 25 fps, a key frame every second), one shared stream at /cam.

    rtsp_camera.py --port 0 --ready FILE [--parameter-sets sdp|inband]

--port 0 takes any free port; the port is written to the ready file once the server
listens (a camera coming back passes its old port). --parameter-sets sdp (the default)
sends SPS/PPS only in the session description, as many cameras do; inband repeats them
before every key frame. Runs until SIGTERM. Needs Debian's /usr/bin/python3 with python3-gi
and gir1.2-gst-rtsp-server-1.0 (scripts/setup installs them).
"""

import argparse
import os
import signal
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

# Scrolling bars: most of the picture changes from frame to frame, and it is bright.
LAUNCH = ("( videotestsrc is-live=true pattern=smpte horizontal-speed=8 "
          "! video/x-raw,width=640,height=360,framerate=25/1 "
          "! x264enc tune=zerolatency key-int-max=25 speed-preset=ultrafast option-string=repeat-headers=0 "
          # avc: the encoder's parameter sets go into caps (hence the SDP), not the stream
          "! video/x-h264,stream-format=avc,alignment=au "
          "! rtph264pay name=pay0 pt=96 config-interval=%d )")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--ready", required=True)
    ap.add_argument("--parameter-sets", choices=("sdp", "inband"), default="sdp")
    args = ap.parse_args()

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(args.port))
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(LAUNCH % (-1 if args.parameter_sets == "inband" else 0))
    factory.set_shared(True)
    server.get_mount_points().add_factory("/cam", factory)
    if server.attach(None) == 0:
        sys.exit("rtsp_camera: cannot listen on 127.0.0.1:%d" % args.port)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    tmp = args.ready + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % server.get_bound_port())
    os.replace(tmp, args.ready)
    loop.run()


if __name__ == "__main__":
    main()
