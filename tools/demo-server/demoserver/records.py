"""The record of everything that happened, for tests to assert on.

One ordered list of events (dicts) with a sequence number `seq` and the server clock `t`
(ms). Kinds: connect, recv, garbage, send, fault, disconnect (TCP); http (HTTP);
admin (control changes). Readers page through it with `since`.
"""

import sys
import threading


class Records:
    def __init__(self, clock, limit=200000, echo=None):
        self._clock = clock
        self._events = []
        self._seq = 0
        self._limit = limit
        self._lock = threading.Lock()
        self._cond = threading.Condition(self._lock)
        self._echo = echo  # a stream for one-line summaries, or None

    def add(self, kind, **fields):
        with self._cond:
            self._seq += 1
            ev = {"seq": self._seq, "t": self._clock.now_ms(), "kind": kind}
            ev.update(fields)
            self._events.append(ev)
            if len(self._events) > self._limit:
                del self._events[: len(self._events) - self._limit]
            self._cond.notify_all()
        if self._echo is not None:
            summary = {k: v for k, v in ev.items() if k not in ("json", "seq")}
            text = " ".join("%s=%s" % (k, " ".join(str(v).split())) for k, v in summary.items())
            try:
                self._echo.write(text[:300] + "\n")
                self._echo.flush()
            except (OSError, ValueError):
                pass
        return ev

    def since(self, seq=0):
        """Events with a sequence number above `seq`, oldest first."""
        with self._lock:
            return [e for e in self._events if e["seq"] > seq]

    def wait(self, seq, timeout):
        """Blocks until an event above `seq` exists or `timeout` seconds pass."""
        with self._cond:
            self._cond.wait_for(lambda: self._seq > seq, timeout)
            return self._seq

    def last_seq(self):
        with self._lock:
            return self._seq


def stderr_echo():
    return sys.stderr
