"""The command line: ready line and file on free ports, orderly end on SIGTERM."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import unittest

import scripted_client
from scripted_client import ScriptedTerminal, http

SERVER = os.path.join(scripted_client.SERVER_DIR, "demo-server")


class CliTest(unittest.TestCase):
    def run_server(self, *args):
        p = subprocess.Popen([sys.executable, SERVER, "--quiet"] + list(args),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: p.poll() is None and p.kill())
        return p

    def test_demo_scenario_on_free_ports(self):
        ready = os.path.join(tempfile.mkdtemp(), "ready.json")
        p = self.run_server("--tcp-port", "0", "--http-port", "0", "--ready-file", ready)
        info = json.loads(p.stdout.readline())
        with open(ready) as f:
            self.assertEqual(json.loads(f.read()), info)
        self.assertEqual(info["pid"], p.pid)
        t = ScriptedTerminal(info["tcpPort"])
        self.assertTrue(t.login("T001", "demo")["success"])
        self.assertEqual(t.status()["data"]["tasks"][0]["type"], 2)  # the demo opens with a notice
        self.assertEqual(http(info["http"], "/notice.html?id=welcome")[0], 200)
        t.close()
        p.send_signal(signal.SIGTERM)
        self.assertEqual(p.wait(timeout=10), 0)

    def test_bad_scenario_is_reported(self):
        path = os.path.join(tempfile.mkdtemp(), "bad.json")
        with open(path, "w") as f:
            f.write('{"schedule": {"tasks": [{"atMs": 0, "durationMs": 0}]}}')
        p = self.run_server("--scenario", path, "--tcp-port", "0", "--http-port", "0")
        self.assertEqual(p.wait(timeout=10), 2)
        self.assertIn(b"bad scenario", p.stderr.read())


if __name__ == "__main__":
    unittest.main()
