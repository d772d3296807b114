#!/usr/bin/python3
"""A stand-in program for the harness's self-test, so it runs before (and independently
of) the real terminal: reads Setting.ini beside itself (GBK), logs in to the server,
asks for the schedule every second, and writes its log as the terminal does (Log/
yyyy-mm-dd.log, GBK, CR LF, "stamp:[提示]" then the text). SIGTERM ends it with the
terminal's last log line. On a notice task it opens the notice page's address as the
file "shown.txt" so a test can wait for a file."""

import datetime
import json
import os
import signal
import socket
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(sys.argv[0]))


def settings():
    out, sec = {}, None
    with open(os.path.join(HERE, "Setting.ini"), "rb") as f:
        for line in f.read().decode("gbk").splitlines():
            line = line.strip()
            if line.startswith("["):
                sec = line[1:-1].lower()
            elif "=" in line:
                k, v = line.split("=", 1)
                out[(sec, k.lower())] = v
    return out


os.makedirs(os.path.join(HERE, "Log"), exist_ok=True)
LOG = os.path.join(HERE, "Log", datetime.date.today().strftime("%Y-%m-%d") + ".log")


def hint(text):
    stamp = datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S.%f")[:-3]
    with open(LOG, "ab") as f:
        f.write(("%s:[提示]\r\n%s\r\n" % (stamp, text)).encode("gbk", "replace"))


def quit_(*_):
    hint("退出程序！！")
    sys.exit(0)


signal.signal(signal.SIGTERM, quit_)
s = settings()
sock = socket.create_connection((s[("svr", "host")], int(s[("svr", "port")])))
sock.settimeout(1.0)
login = {"key": "001", "username": s[("svr", "svruser")], "password": s[("svr", "password")], "serverIp": s[("svr", "host")]}
sock.sendall(json.dumps(login, indent=2).encode())
hint("发送消息-》 " + json.dumps(dict(login, password="******")))
buf = b""
while True:
    try:
        chunk = sock.recv(65536)
        if not chunk:
            hint("ClientSocket1Disconnect -> 与服务器断开连接")
            while True:  # like the terminal, it stays until told to quit
                signal.pause()
        buf += chunk
    except socket.timeout:
        pass
    while len(buf) >= 16 and buf[:2] == b"\xff\x04":
        n = struct.unpack("<i", buf[4:8])[0]
        if len(buf) < 16 + n:
            break
        text = buf[16:16 + n].decode("utf-8")
        buf = buf[16 + n:]
        hint("接收到-》" + text)
        msg = json.loads(text)
        for task in (msg.get("data") or {}).get("tasks", []):
            if task.get("type") == 2:
                with open(os.path.join(HERE, "shown.txt"), "w") as f:
                    f.write(task["data"]["CONTENT"])
    sock.sendall(json.dumps({"key": "002", "data": {"tasks": []}}).encode())
    time.sleep(1.0)
