"""Command line of the demo server."""

import argparse
import json
import os
import signal
import sys

from .app import DemoServer
from .scenario import ScenarioError

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def parse_args(argv):
    p = argparse.ArgumentParser(prog="demo-server", description="Publishing-server simulator for KestrovShow.")
    p.add_argument("--scenario", default=os.path.join(HERE, "scenarios", "demo.json"),
                   help="scenario JSON file (default: the demo scenario)")
    p.add_argument("--host", default="127.0.0.1", help="address to listen on (default 127.0.0.1)")
    p.add_argument("--advertise-host", default=None,
                   help="host name put into page and media addresses (default: the listen address)")
    p.add_argument("--tcp-port", type=int, default=None, help="terminal link port (default: scenario or 9000; 0 = any)")
    p.add_argument("--http-port", type=int, default=None, help="web port (default: scenario or 8080; 0 = any)")
    p.add_argument("--media-dir", default=os.environ.get("KESTROV_MEDIA_DIR"),
                   help="folder made by make-media, served under /media/ and /live/")
    p.add_argument("--ready-file", default=None, help="write the ready line (JSON) into this file too")
    p.add_argument("--quiet", action="store_true", help="no event summaries on stderr")
    return p.parse_args(argv)


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    try:
        with open(args.scenario, "rb") as f:
            raw = json.loads(f.read().decode("utf-8"))
    except (OSError, ValueError) as e:
        print("demo-server: cannot read scenario %s: %s" % (args.scenario, e), file=sys.stderr)
        return 2
    tcp_port = args.tcp_port if args.tcp_port is not None else raw.get("tcpPort", 9000)
    http_port = args.http_port if args.http_port is not None else raw.get("httpPort", 8080)
    try:
        server = DemoServer(args.scenario, host=args.host, tcp_port=tcp_port, http_port=http_port,
                            media_dir=args.media_dir, advertise_host=args.advertise_host,
                            echo=None if args.quiet else sys.stderr)
    except ScenarioError as e:
        print("demo-server: bad scenario: %s" % e, file=sys.stderr)
        return 2
    except OSError as e:
        print("demo-server: cannot listen: %s" % e, file=sys.stderr)
        return 3
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda *_: server.request_stop())
    server.start()
    line = json.dumps(server.ready_info())
    if args.ready_file:
        tmp = args.ready_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(line + "\n")
        os.replace(tmp, args.ready_file)
    print(line, flush=True)
    while not server.wait_stopped(1.0):
        pass
    server.shutdown()
    return 0
