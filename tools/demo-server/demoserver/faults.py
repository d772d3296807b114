"""Faults that tests ask for, kept until they have fired `count` times.

TCP faults act on a terminal connection when their event happens:
  now      at once, on every connected terminal (matching `user`)
  connect  when a terminal connects
  login    when a login message arrives (instead of, or shaping, the reply)
  status   when a status message arrives (instead of, or shaping, the reply)
HTTP faults act on requests whose path starts with `path`.
"""

import threading

TCP_TYPES = {
    "close": "close the connection instead of replying",
    "silent": "send nothing more on this connection (received bytes are still recorded)",
    "garbage": "put `bytes` (default 24) stray bytes without any 0xFF before the frame",
    "split": "write the frame one byte per write, `delayMs` (default 5) apart",
    "coalesce": "write the frame and a second one (`second`, default the same message) in one write",
    "oversize": "announce `length` (default 2147483632) payload bytes in the header, send the real payload",
    "delay": "hold the reply back for `ms` milliseconds",
}
HTTP_TYPES = {
    "stall": "send `afterBytes` (default half) of the body, then nothing, holding the connection for `holdMs` (default 600000)",
    "truncate": "send `afterBytes` (default half) of the body, then close",
    "status": "answer with the HTTP status `status` (default 500) and no body",
}
TCP_EVENTS = ("now", "connect", "login", "status")


class FaultError(ValueError):
    pass


class FaultBook:
    def __init__(self):
        self._lock = threading.Lock()
        self._faults = []
        self._next_id = 1

    def add(self, fault, store=True):
        """Validates and (if `store`) keeps one fault; returns its stored form (with `id`)."""
        if not isinstance(fault, dict):
            raise FaultError("a fault is a JSON object")
        f = dict(fault)
        kind = f.get("type")
        count = f.get("count", 1)
        if not isinstance(count, int) or isinstance(count, bool) or count < 0:
            raise FaultError("count must be an integer >= 0 (0: until cleared)")
        if kind in TCP_TYPES:
            f.setdefault("on", "now")
            if f["on"] not in TCP_EVENTS:
                raise FaultError("on must be one of %s" % ", ".join(TCP_EVENTS))
            f["scope"] = "tcp"
        elif kind in HTTP_TYPES:
            if not isinstance(f.get("path"), str) or not f["path"].startswith("/"):
                raise FaultError("an HTTP fault needs a path beginning with /")
            f["scope"] = "http"
        else:
            raise FaultError("unknown fault type %r; known: %s" % (kind, ", ".join(list(TCP_TYPES) + list(HTTP_TYPES))))
        for key in ("bytes", "delayMs", "length", "ms", "afterBytes", "holdMs", "status"):
            if key in f and (not isinstance(f[key], int) or isinstance(f[key], bool)):
                raise FaultError("%s must be an integer" % key)
        if "second" in f and not isinstance(f["second"], dict):
            raise FaultError("second must be a JSON object")
        f["count"] = count
        f["fired"] = 0
        with self._lock:
            f["id"] = self._next_id
            self._next_id += 1
            if store:
                self._faults.append(f)
        return dict(f)

    def take_tcp(self, event, user):
        """Faults due for `event` on a connection of `user`; each counts as fired once."""
        return self._take(lambda f: f["scope"] == "tcp" and f["on"] == event
                          and (f.get("user") is None or f.get("user") == user))

    def take_http(self, path):
        return self._take(lambda f: f["scope"] == "http" and path.startswith(f["path"]))

    def _take(self, match):
        out = []
        with self._lock:
            for f in list(self._faults):
                if match(f):
                    f["fired"] += 1
                    out.append(dict(f))
                    if f["count"] and f["fired"] >= f["count"]:
                        self._faults.remove(f)
        return out

    def pending(self):
        with self._lock:
            return [dict(f) for f in self._faults]

    def clear(self):
        with self._lock:
            n = len(self._faults)
            self._faults = []
            return n
