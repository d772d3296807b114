"""The web side: pages, media, live HLS, packages with their faults, the request record."""

import json
import os
import re
import socket
import tempfile
import time
import unittest

from scripted_client import ServerFixture, admin, http

MEDIA = os.environ.get("KESTROV_MEDIA_DIR")


def page_config(html):
    m = re.search(r"const config = (.*);\n", html)
    return json.loads(m.group(1))


class PagesTest(unittest.TestCase):
    def setUp(self):
        self.pkg = tempfile.mkdtemp(prefix="pkg-")
        self.blob = os.urandom(300000)
        with open(os.path.join(self.pkg, "Updates.zip"), "wb") as f:
            f.write(self.blob)
        with open(os.path.join(self.pkg, "Updates.zip.sig"), "wb") as f:
            f.write(b"s" * 64)
        self.fx = ServerFixture({
            "packages": self.pkg,
            "notices": {"red": {"title": "红色</script>", "background": "#ff0000", "alert": "提示<b>"}},
            "videos": [{"title": "A", "url": "{http}/media/test.mp4", "field": "RTMP_H"}],
        }, media_dir=MEDIA)
        self.addCleanup(self.fx.stop)

    def test_notice_page_and_its_request_record(self):
        status, headers, body = http(self.fx.base, "/notice.html?id=red&w=800&h=600")
        self.assertEqual(status, 200)
        html = body.decode()
        cfg = page_config(html)
        self.assertEqual(cfg["notice"]["title"], "红色</script>")
        self.assertNotIn("红色</script>", html)  # escaped inside the script element
        self.assertIn("alert(alertText)", html)
        http(self.fx.base, "/notice/red")
        # A request is recorded once its answer has gone out: wait for it, do not race it.
        self.fx.wait_event("http", path="/notice/red")
        rec = self.fx.events("http")
        self.assertEqual(rec[0]["query"], {"id": ["red"], "w": ["800"], "h": ["600"]})
        self.assertEqual(rec[1]["path"], "/notice/red")
        self.assertEqual(rec[1]["query"], {})
        self.assertEqual(page_config(http(self.fx.base, "/notice/red")[2].decode())["id"], "red")

    def test_catalogue_alert_text(self):
        html = http(self.fx.base, "/catalogue.html")[2].decode()
        self.assertEqual(page_config(html)["videos"], [{"title": "A", "url": self.fx.base + "/media/test.mp4",
                                                        "field": "RTMP_H"}])
        self.assertIn("alert(JSON.stringify({data: data", html)

    def test_player_page(self):
        status, _, body = http(self.fx.base, "/player.html?rtmp=rtmp://127.0.0.1/live/test")
        self.assertEqual(status, 200)
        self.assertIn('get("rtmp")', body.decode())

    def test_package_with_length_range_and_signature(self):
        status, headers, body = http(self.fx.base, "/packages/Updates.zip")
        self.assertEqual((status, int(headers["Content-Length"]), body), (200, len(self.blob), self.blob))
        status, headers, body = http(self.fx.base, "/packages/Updates.zip", headers={"Range": "bytes=10-19"})
        self.assertEqual((status, body, headers["Content-Range"]), (206, self.blob[10:20], "bytes 10-19/300000"))
        self.assertEqual(http(self.fx.base, "/packages/Updates.zip.sig")[2], b"s" * 64)
        for bad in ["/packages/../test_http.py", "/packages/%2e%2e/etc/passwd", "/packages/none.zip"]:
            with self.subTest(bad):
                self.assertEqual(http(self.fx.base, bad)[0], 404)

    def test_stall_mid_download(self):
        admin(self.fx.base, "fault", {"type": "stall", "path": "/packages/Updates.zip", "afterBytes": 1000})
        status, headers, _ = http(self.fx.base, "/packages/Updates.zip", method="HEAD")  # leaves the fault
        self.assertEqual((status, headers["Content-Length"]), (200, "300000"))
        s = socket.create_connection(("127.0.0.1", self.fx.server.http_port), timeout=5)
        s.sendall(b"GET /packages/Updates.zip HTTP/1.0\r\n\r\n")
        got = b""
        s.settimeout(0.5)
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                got += chunk
        except socket.timeout:
            pass  # stalled with the connection still open
        head, _, body = got.partition(b"\r\n\r\n")
        self.assertIn(b"Content-Length: 300000", head)
        self.assertEqual(body, self.blob[:1000])
        self.fx.wait_event("fault", type="stall")
        s.close()
        self.assertEqual(http(self.fx.base, "/packages/Updates.zip")[2], self.blob)  # count 1: served again

    def test_truncate_and_status_faults(self):
        admin(self.fx.base, "fault", {"type": "status", "path": "/packages/", "status": 503})
        self.assertEqual(http(self.fx.base, "/packages/Updates.zip")[0], 503)
        admin(self.fx.base, "fault", {"type": "truncate", "path": "/packages/", "afterBytes": 10})
        s = socket.create_connection(("127.0.0.1", self.fx.server.http_port), timeout=5)
        s.sendall(b"GET /packages/Updates.zip HTTP/1.0\r\n\r\n")
        got = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            got += chunk
        s.close()
        self.assertEqual(got.partition(b"\r\n\r\n")[2], self.blob[:10])

    def test_admin_events_paging(self):
        http(self.fx.base, "/nothing")
        status, reply = admin(self.fx.base, "events?since=0")
        self.assertEqual(reply["events"][-1]["status"], 404)
        status, later = admin(self.fx.base, "events?since=%d&wait=0.2" % reply["last"])
        self.assertEqual(later["events"], [])
        http(self.fx.base, "/notice/x")
        status, only = admin(self.fx.base, "events?kind=http")
        self.assertEqual([e["path"] for e in only["events"]], ["/nothing", "/notice/x"])
        self.assertEqual(admin(self.fx.base, "events?kind=recv")[1]["events"], [])


@unittest.skipUnless(MEDIA and os.path.isfile(os.path.join(MEDIA or "", "test.mp4")), "media not made")
class MediaTest(unittest.TestCase):
    def setUp(self):
        self.fx = ServerFixture({}, media_dir=MEDIA)
        self.addCleanup(self.fx.stop)

    def test_media_and_live_playlist(self):
        status, headers, body = http(self.fx.base, "/media/test.mp4", method="HEAD")
        self.assertEqual(int(headers["Content-Length"]), os.path.getsize(os.path.join(MEDIA, "test.mp4")))
        pl = http(self.fx.base, "/live/cam.m3u8")[2].decode()
        self.assertNotIn("#EXT-X-ENDLIST", pl)  # live: no end
        seq = int(re.search(r"MEDIA-SEQUENCE:(\d+)", pl).group(1))
        seg = re.findall(r"^cam/(\d+)\.ts$", pl, re.M)
        self.assertEqual([int(s) for s in seg], list(range(seq, seq + 4)))
        status, _, ts = http(self.fx.base, "/live/cam/%s.ts" % seg[0])
        self.assertEqual((status, ts[:1]), (200, b"\x47"))  # MPEG-TS sync byte
        admin(self.fx.base, "live", {"name": "cam", "up": False})
        self.assertEqual(http(self.fx.base, "/live/cam.m3u8")[0], 404)
        self.assertEqual(http(self.fx.base, "/live/other.m3u8")[0], 200)


if __name__ == "__main__":
    unittest.main()
