"""Scenario file and the schedule timeline.

A scenario is one JSON object; see tools/demo-server/README.md for every member. Times
in it are milliseconds relative to the timeline's origin (the server's start, or the
moment an admin request replaced the schedule). Task times on the wire are milliseconds
on the server's own clock (Unix epoch based, see Clock).
"""

import itertools
import json
import os
import threading
import time

TYPE_NAMES = {"live": 0, "vod": 1, "notice": 2}

DEFAULTS = {
    "accounts": [{"username": "T001", "password": "demo", "terminalId": 1, "terminalGroupId": 1}],
    "playUrl": "{http}/player.html",
    "videoUrl": "{http}/catalogue.html",
    "lockscreen": False,
    "update": None,
    "packages": None,
    "pushOnChange": True,
    "leadMs": 0,
    "endMode": "resend",
    "schedule": {"loop": False, "tasks": []},
    "notices": {},
    "videos": [],
    "faults": [],
}


class ScenarioError(ValueError):
    pass


def load_scenario(path_or_obj):
    """Returns the scenario dict with defaults filled in and paths made absolute."""
    base = os.getcwd()
    if isinstance(path_or_obj, dict):
        raw = dict(path_or_obj)
    else:
        with open(path_or_obj, "rb") as f:
            try:
                raw = json.loads(f.read().decode("utf-8"))
            except ValueError as e:
                raise ScenarioError("%s: %s" % (path_or_obj, e))
        base = os.path.dirname(os.path.abspath(path_or_obj))
    if not isinstance(raw, dict):
        raise ScenarioError("a scenario is a JSON object")
    sc = json.loads(json.dumps(DEFAULTS))
    sc.update(raw)
    if sc.get("packages"):
        sc["packages"] = os.path.normpath(os.path.join(base, sc["packages"]))
    if sc["endMode"] not in ("resend", "empty"):
        raise ScenarioError("endMode must be resend or empty")
    Timeline(sc["schedule"], 0)  # validates
    return sc


def expand(text, ctx):
    """Replaces {http}, {host}, {httpPort}, {tcpPort} in a text (nothing else)."""
    if not isinstance(text, str):
        return text
    for k, v in ctx.items():
        text = text.replace("{" + k + "}", str(v))
    return text


def expand_all(value, ctx):
    if isinstance(value, str):
        return expand(value, ctx)
    if isinstance(value, list):
        return [expand_all(v, ctx) for v in value]
    if isinstance(value, dict):
        return {k: expand_all(v, ctx) for k, v in value.items()}
    return value


class Clock:
    """The server's clock in milliseconds: epoch based, monotonic, shiftable by tests.

    Shifting it (admin /admin/clock) moves the whole schedule forward without waiting;
    the terminal never compares server times with its own clock, so a jump is harmless.
    """

    def __init__(self):
        self._epoch0 = int(time.time() * 1000)
        self._mono0 = time.monotonic()
        self._offset = 0
        self._lock = threading.Lock()

    def now_ms(self):
        with self._lock:
            return self._epoch0 + int((time.monotonic() - self._mono0) * 1000) + self._offset

    def advance(self, ms):
        with self._lock:
            self._offset += int(ms)


_generations = itertools.count(1)


class Occurrence:
    """One showing of a schedule entry: entry index, loop iteration, absolute times."""

    __slots__ = ("gen", "index", "iteration", "entry", "start", "end")

    def __init__(self, gen, index, iteration, entry, start, end):
        self.gen, self.index, self.iteration = gen, index, iteration
        self.entry, self.start, self.end = entry, start, end

    @property
    def key(self):
        """Identity across calls; differs between two timelines even for equal entries."""
        return (self.gen, self.index, self.iteration)

    def __repr__(self):
        return "Occurrence(%r, %d..%d)" % (self.key, self.start, self.end)


def _type_code(value):
    if isinstance(value, bool):
        raise ScenarioError("task type must be live, vod, notice or an integer")
    if isinstance(value, int):
        return value
    if value in TYPE_NAMES:
        return TYPE_NAMES[value]
    raise ScenarioError("unknown task type %r" % (value,))


class Timeline:
    """The schedule: entries at fixed offsets from `origin_ms`, optionally repeating.

    schedule: {"loop": bool, "periodMs": int (default: end of the last entry),
           "tasks": [{"atMs", "durationMs", "type", "url", ...}]}
    """

    def __init__(self, schedule, origin_ms):
        if not isinstance(schedule, dict):
            raise ScenarioError("schedule must be an object")
        self.schedule = schedule
        self.gen = next(_generations)
        self.origin = int(origin_ms)
        self.loop = bool(schedule.get("loop", False))
        entries = schedule.get("tasks", [])
        if not isinstance(entries, list):
            raise ScenarioError("schedule.tasks must be a list")
        self.entries = []
        for i, e in enumerate(entries):
            if not isinstance(e, dict):
                raise ScenarioError("schedule.tasks[%d] must be an object" % i)
            at, dur = e.get("atMs", 0), e.get("durationMs")
            if not isinstance(at, int) or not isinstance(dur, int) or dur <= 0 or at < 0:
                raise ScenarioError("schedule.tasks[%d]: atMs >= 0 and durationMs > 0 (integers) are required" % i)
            _type_code(e.get("type", "notice"))
            self.entries.append(e)
        last_end = max([e["atMs"] + e["durationMs"] for e in self.entries] or [0])
        self.period = int(schedule.get("periodMs", last_end))
        if self.loop and (self.period <= 0 or self.period < last_end):
            raise ScenarioError("a looping schedule needs periodMs >= the end of its last task")

    def _occurrences_near(self, t):
        if not self.entries:
            return []
        if self.loop:
            k = (t - self.origin) // self.period
            iterations = [k - 1, k, k + 1, k + 2]
        else:
            iterations = [0]
        out = []
        for k in iterations:
            if k < 0:
                continue
            base = self.origin + k * self.period
            for i, e in enumerate(self.entries):
                start = base + e["atMs"]
                out.append(Occurrence(self.gen, i, k, e, start, start + e["durationMs"]))
        out.sort(key=lambda o: (o.start, o.index))
        return out

    def active(self, now, lead_ms=0):
        """The occurrence on air at `now` (or starting within lead_ms), else None."""
        for o in self._occurrences_near(now):
            if o.start - lead_ms <= now < o.end:
                return o
        return None

    def next_after(self, t):
        """The first occurrence starting at or after `t`, else None."""
        for o in self._occurrences_near(t):
            if o.start >= t:
                return o
        return None


class TerminalScheduleState:
    """What one connection was last told: drives the 'ended task sent once more' rule."""

    def __init__(self):
        self.last_head = None


def head_changed(timeline, now, state, lead_ms=0):
    """True when the task on air differs from the head this connection was last sent."""
    cur = timeline.active(now, lead_ms)
    have = state.last_head.key if state.last_head is not None else None
    return (cur.key if cur is not None else None) != have


def build_task_list(timeline, now, state, lead_ms=0, end_mode="resend"):
    """The tasks to send at `now`: a list of (occurrence, send_time).

    On air: the current task and the next one. Nothing on air: the task this connection
    last had at its head, once more with a send time past its end (end_mode "resend"),
    then an empty list. A head that was dropped by a schedule change before its end is
    followed by an empty list, since claiming it ended would contradict its end time.
    """
    cur = timeline.active(now, lead_ms)
    if cur is not None:
        state.last_head = cur
        nxt = timeline.next_after(cur.end)
        return [(cur, now)] + ([(nxt, now)] if nxt is not None else [])
    last, state.last_head = state.last_head, None
    if last is not None and end_mode == "resend" and now >= last.end:
        # Equal times do not count as ended on the terminal: stay strictly past the end.
        return [(last, max(now, last.end + 1))]
    return []


def task_json(occ, send_time, ctx):
    """One task object as the terminal reads it."""
    e = occ.entry
    code = _type_code(e.get("type", "notice"))
    url = expand(e.get("url", ""), ctx)
    if "data" in e:
        data = expand_all(e["data"], ctx)
    elif code == 0:
        field = e.get("field") or ("RTMP" if url.lower().startswith("rtmp") else
                                   "RTSP" if url.lower().startswith("rtsp") else "HLS")
        data = {field: url}
    elif code == 1:
        data = {e.get("field", "RTMP"): url}
    elif code == 2:
        data = {"CONTENT": url, "ATTACHMENT": expand_all(e.get("attachments", []), ctx)}
    else:
        data = {}
    return {
        "scheduleId": e.get("id", occ.index + 1),
        "type": code,
        "startTime": {"time": occ.start},
        "endTime": {"time": occ.end},
        "sendTime": {"time": send_time},
        "message": e.get("message", ""),
        "errorCode": e.get("errorCode", ""),
        "data": data,
    }
