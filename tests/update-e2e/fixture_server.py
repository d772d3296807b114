#!/usr/bin/env python3
"""A small HTTP server on 127.0.0.1 for the updater's tests.

Serves the files of a folder, and the same files with faults:
  /<name>            the file (Content-Length), 404 when missing
  /slow/<name>       the file in 16 KiB pieces, 2 ms apart (several progress reports)
  /chunked/<name>    the file without a length (chunked)
  /stall/<name>      the full length announced, half the bytes sent, then silence
  /trickle/<name>    the full length announced, then 2 bytes every half second
  /truncate/<name>   the full length announced, half the bytes sent, then the connection closed
  /redirect/<name>   302 to /<name>
  /endless           chunked bytes without end
Prints "PORT <n>" on its first line, then serves until killed.
"""
import http.server
import os
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stderr.write("fixture: " + (fmt % args) + "\n")

    def _file(self, name):
        path = os.path.join(self.server.root, name)
        if "/" in name or name in ("", ".", "..") or not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def _not_found(self):
        self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def _chunk(self, data):
        self.wfile.write(b"%x\r\n" % len(data) + data + b"\r\n")

    def do_GET(self):
        parts = self.path.lstrip("/").split("/", 1)
        mode, name = (parts[0], parts[1]) if len(parts) == 2 else ("", parts[0])
        if mode == "" and name == "endless":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            block = b"x" * 65536
            try:
                while True:
                    self._chunk(block)
            except (BrokenPipeError, ConnectionResetError):
                return
        data = self._file(name)
        if data is None:
            return self._not_found()
        if mode == "redirect":
            self.send_response(302)
            self.send_header("Location", "/" + name)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        if mode == "chunked":
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for i in range(0, len(data), 65536):
                self._chunk(data[i:i + 65536])
            self.wfile.write(b"0\r\n\r\n")
            return
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            if mode == "stall":
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                time.sleep(600)
            elif mode == "truncate":
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                self.close_connection = True
            elif mode == "trickle":
                for i in range(0, len(data), 2):
                    self.wfile.write(data[i:i + 2])
                    self.wfile.flush()
                    time.sleep(0.5)
            elif mode == "slow":
                for i in range(0, len(data), 16384):
                    self.wfile.write(data[i:i + 16384])
                    self.wfile.flush()
                    time.sleep(0.002)
            elif mode == "":
                self.wfile.write(data)
            else:
                return
        except (BrokenPipeError, ConnectionResetError):
            return


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = sys.argv[1]
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
