"""Pure pieces of the demo server: framing, the JSON splitter, the timeline."""

import json
import unittest

import scripted_client  # noqa: F401  (puts the server on sys.path)
from demoserver.framing import JsonStreamSplitter, decode_frames, encode_frame, frame_header
from demoserver.scenario import (ScenarioError, Timeline, TerminalScheduleState, build_task_list,
                                 head_changed, load_scenario, task_json)


class FrameTest(unittest.TestCase):
    def test_header_layout(self):
        h = frame_header(1535)  # length bytes FF 05 00 00 must not be taken for the end mark
        self.assertEqual(len(h), 16)
        self.assertEqual(h[0:2], b"\xff\x04")
        self.assertEqual(h[4:8], b"\xff\x05\x00\x00")
        self.assertEqual(h[14:16], b"\xff\x05")
        self.assertEqual(frame_header(-1)[4:8], b"\xff\xff\xff\xff")

    def test_round_trip_with_garbage_and_split(self):
        data = b"xx" + encode_frame("通知".encode()) + encode_frame(b"")
        payloads, rest, skipped = decode_frames(data[:-3])
        self.assertEqual(payloads, ["通知".encode()])
        self.assertEqual(skipped, 2)
        payloads, rest, _ = decode_frames(rest + data[-3:])
        self.assertEqual(payloads, [b""])
        self.assertEqual(rest, b"")


class SplitterTest(unittest.TestCase):
    CASES = [
        # name, chunks, expected objects, expected garbage
        ("two objects in one chunk", [b'{"a":1}{"b":2}'], [b'{"a":1}', b'{"b":2}'], []),
        ("braces and quotes in strings", [b'{"a":"}{\\"}"}'], [b'{"a":"}{\\"}"}'], []),
        ("escaped backslash before quote", [b'{"a":"x\\\\"}'], [b'{"a":"x\\\\"}'], []),
        ("nested objects", [b'{"d":{"t":[{"x":{}}]}}'], [b'{"d":{"t":[{"x":{}}]}}'], []),
        ("blanks between messages are not garbage", [b'{"a":1}\r\n  {"b":2}'], [b'{"a":1}', b'{"b":2}'], []),
        ("stray bytes before an object", [b'zz{"a":1}'], [b'{"a":1}'], [b"zz"]),
    ]

    def test_cases(self):
        for name, chunks, objects, garbage in self.CASES:
            with self.subTest(name):
                s = JsonStreamSplitter()
                out = [p for c in chunks for p in s.feed(c)]
                self.assertEqual([d for k, d in out if k == "object"], objects)
                self.assertEqual([d for k, d in out if k == "garbage"], garbage)

    def test_byte_by_byte(self):
        text = json.dumps({"key": "001", "username": "终端{1}", "password": "p\"}"}, ensure_ascii=False).encode()
        s = JsonStreamSplitter()
        out = []
        for i in range(len(text)):
            out += s.feed(text[i:i + 1])
            if i + 1 < len(text):
                self.assertEqual(out, [])
        self.assertEqual(out, [("object", text)])

    def test_unclosed_object_is_capped(self):
        s = JsonStreamSplitter(max_object=64)
        with self.assertRaises(ValueError):
            s.feed(b"{" + b"1" * 100)


def entry(at, dur, kind="notice", url="u", **kw):
    e = {"atMs": at, "durationMs": dur, "type": kind, "url": url}
    e.update(kw)
    return e


class TimelineTest(unittest.TestCase):
    def test_current_and_next_with_loop(self):
        tl = Timeline({"loop": True, "periodMs": 100, "tasks": [entry(0, 30, url="a"), entry(50, 20, url="b")]}, 1000)
        self.assertEqual(tl.active(1000).entry["url"], "a")
        self.assertIsNone(tl.active(1030))  # end is exclusive
        self.assertEqual(tl.next_after(1030).start, 1050)
        self.assertEqual(tl.next_after(1071).start, 1100)  # wraps into the next period
        self.assertEqual(tl.active(1250).entry["url"], "b")
        self.assertEqual(tl.active(1250).start, 1250)

    def test_lead(self):
        tl = Timeline({"tasks": [entry(100, 50)]}, 0)
        self.assertIsNone(tl.active(95))
        self.assertIsNotNone(tl.active(95, lead_ms=5))

    def test_list_rules(self):
        tl = Timeline({"tasks": [entry(0, 100, url="a", id=7), entry(100, 100, "live", "rtmp://x/live/s")]}, 0)
        st = TerminalScheduleState()
        tasks = build_task_list(tl, 10, st)
        self.assertEqual([(o.entry["url"], send) for o, send in tasks], [("a", 10), ("rtmp://x/live/s", 10)])
        # a -> b back to back: b at the head, no end notice for a
        tasks = build_task_list(tl, 100, st)
        self.assertEqual([o.entry["url"] for o, _ in tasks], ["rtmp://x/live/s"])
        # after the last one: sent once more, strictly past its end, then an empty list
        tasks = build_task_list(tl, 200, st)
        self.assertEqual(len(tasks), 1)
        self.assertGreater(tasks[0][1], tasks[0][0].end)
        self.assertEqual(build_task_list(tl, 201, st), [])

    def test_empty_mode_and_head_changed(self):
        tl = Timeline({"tasks": [entry(0, 100)]}, 0)
        st = TerminalScheduleState()
        self.assertTrue(head_changed(tl, 0, st))
        build_task_list(tl, 0, st, end_mode="empty")
        self.assertFalse(head_changed(tl, 50, st))
        self.assertTrue(head_changed(tl, 100, st))
        self.assertEqual(build_task_list(tl, 150, st, end_mode="empty"), [])
        self.assertFalse(head_changed(tl, 160, st))

    def test_replaced_schedule_drops_head_with_empty_list(self):
        st = TerminalScheduleState()
        build_task_list(Timeline({"tasks": [entry(0, 1000)]}, 0), 10, st)
        # the old head ends at 1000, in the future: never claim it ended
        self.assertEqual(build_task_list(Timeline({"tasks": []}, 20), 30, st), [])

    def test_task_json_fields(self):
        ctx = {"http": "http://h:1"}
        cases = [
            ("notice", entry(0, 10, "notice", "{http}/n", attachments=[{"fileName": "a", "fileType": "t", "uri": "u"}]),
             2, {"CONTENT": "http://h:1/n", "ATTACHMENT": [{"fileName": "a", "fileType": "t", "uri": "u"}]}),
            ("live rtmp", entry(0, 10, "live", "rtmp://h/live/a"), 0, {"RTMP": "rtmp://h/live/a"}),
            ("live rtsp", entry(0, 10, "live", "rtsp://h/a"), 0, {"RTSP": "rtsp://h/a"}),
            ("live hls", entry(0, 10, "live", "{http}/live/a.m3u8"), 0, {"HLS": "http://h:1/live/a.m3u8"}),
            ("vod", entry(0, 10, "vod", "{http}/m.mp4"), 1, {"RTMP": "http://h:1/m.mp4"}),
            ("vod other field", entry(0, 10, "vod", "x", field="RTMP_SH"), 1, {"RTMP_SH": "x"}),
            ("explicit data", entry(0, 10, 9, data={"Z": "{http}"}), 9, {"Z": "http://h:1"}),
        ]
        for name, e, code, data in cases:
            with self.subTest(name):
                o = Timeline({"tasks": [e]}, 500).active(500)
                j = task_json(o, 501, ctx)
                self.assertEqual(j["type"], code)
                self.assertEqual(j["data"], data)
                self.assertEqual((j["startTime"], j["endTime"], j["sendTime"]),
                                 ({"time": 500}, {"time": 510}, {"time": 501}))
                self.assertEqual(j["scheduleId"], 1)

    def test_bad_scenarios(self):
        for name, sc in [("negative duration", {"schedule": {"tasks": [entry(0, -1)]}}),
                         ("unknown type", {"schedule": {"tasks": [entry(0, 1, "radio")]}}),
                         ("period shorter than tasks", {"schedule": {"loop": True, "periodMs": 5, "tasks": [entry(0, 10)]}}),
                         ("end mode", {"endMode": "never"})]:
            with self.subTest(name):
                with self.assertRaises(ScenarioError):
                    load_scenario(sc)


if __name__ == "__main__":
    unittest.main()
