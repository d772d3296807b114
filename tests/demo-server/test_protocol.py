"""The terminal link end to end on real sockets: login, schedules, faults, the record."""

import json
import time
import unittest

from scripted_client import ServerFixture, admin

NOW_SCHEDULE = {"loop": True, "periodMs": 60000, "tasks": [
    {"id": 11, "atMs": 0, "durationMs": 20000, "type": "notice", "url": "{http}/notice/red"},
    {"id": 12, "atMs": 20000, "durationMs": 20000, "type": "live", "url": "{http}/live/a.m3u8"},
]}


def scenario(**kw):
    sc = {"accounts": [{"username": "T001", "password": "demo", "terminalId": 5, "terminalGroupId": 6}],
          "schedule": NOW_SCHEDULE}
    sc.update(kw)
    return sc


class Base(unittest.TestCase):
    SCENARIO = scenario()

    def setUp(self):
        self.fx = ServerFixture(self.SCENARIO)
        self.addCleanup(self.fx.stop)

    def logged_in(self):
        t = self.fx.terminal()
        self.assertTrue(t.login()["success"])
        return t


class LoginTest(Base):
    def test_reply_carries_addresses_and_ids(self):
        t = self.fx.terminal()
        reply = t.login()
        base = self.fx.base
        self.assertEqual(reply["key"], "001")
        self.assertIs(reply["success"], True)
        self.assertEqual(reply["data"], {"playUrl": base + "/player.html", "terminalId": 5, "terminalGroupId": 6,
                                         "videoUrl": base + "/catalogue.html"})
        ev = self.fx.wait_event("recv", key="001")
        self.assertEqual(ev["json"]["password"], "***")
        self.assertNotIn("demo", ev["text"].replace('"username": "T001"', ""))
        self.assertTrue(ev["loginOk"])

    def test_refused_login_keeps_the_link(self):
        t = self.fx.terminal()
        for user, pw in [("T001", "wrong"), ("nobody", "demo")]:
            reply = t.login(user, pw)
            self.assertIs(reply["success"], False)
            self.assertTrue(reply["message"])
        self.assertIs(t.status()["success"], False)  # not logged in: no schedule
        self.assertIs(t.login()["success"], True)  # same connection, right password now

    def test_messages_cut_from_one_write_and_from_pieces(self):
        t = self.fx.terminal()
        login = json.dumps({"key": "001", "username": "T001", "password": "demo"}).encode()
        status = json.dumps({"key": "002", "data": {"tasks": []}}).encode()
        t.send_raw(login + status)
        self.assertEqual(t.next_message()["key"], "001")
        self.assertEqual(t.next_message()["key"], "002")
        for i in range(len(status)):
            t.send_raw(status[i:i + 1])
        self.assertEqual(t.next_message()["key"], "002")
        t.send_raw(b"junk")
        t.send_raw(status)
        self.assertEqual(t.next_message()["key"], "002")
        self.assertEqual(self.fx.wait_event("garbage")["text"], "junk")


class ScheduleTest(Base):
    def test_current_and_next(self):
        t = self.logged_in()
        msg = t.status()
        self.assertIs(msg["success"], True)
        self.assertIs(msg["data"]["lockscreen"], False)
        tasks = msg["data"]["tasks"]
        self.assertEqual([x["scheduleId"] for x in tasks], [11, 12])
        head, nxt = tasks
        self.assertEqual(head["data"]["CONTENT"], self.fx.base + "/notice/red")
        self.assertEqual(nxt["data"]["HLS"], self.fx.base + "/live/a.m3u8")
        self.assertLess(head["startTime"]["time"] - head["sendTime"]["time"], 10000)
        self.assertLess(head["sendTime"]["time"], head["endTime"]["time"])
        self.assertEqual(nxt["startTime"]["time"], head["endTime"]["time"])

    def test_change_is_pushed_and_end_is_told_once(self):
        t = self.logged_in()
        t.status()
        self.fx.server.clock.advance(20000)
        pushed = t.next_message()
        self.assertEqual([x["scheduleId"] for x in pushed["data"]["tasks"]], [12, 11])
        self.assertEqual(self.fx.events("send", cause="push")[-1]["key"], "002")
        self.fx.server.clock.advance(20000)  # into the idle gap
        ended = t.next_message()["data"]["tasks"]
        self.assertEqual([x["scheduleId"] for x in ended], [12])
        self.assertGreater(ended[0]["sendTime"]["time"], ended[0]["endTime"]["time"])
        self.assertEqual(t.status()["data"]["tasks"], [])
        with self.assertRaises(TimeoutError):
            t.next_message(timeout=0.4)  # nothing changes while idle: no push

    def test_admin_schedule_lockscreen_update(self):
        t = self.logged_in()
        t.status()
        status, reply = admin(self.fx.base, "schedule", {"schedule": {"tasks": [
            {"id": 99, "atMs": 0, "durationMs": 5000, "type": "vod", "url": "{http}/media/test.mp4"}]}})
        self.assertEqual(status, 200)
        self.assertEqual(reply["tasks"][0]["scheduleId"], 99)
        self.assertEqual(t.next_message()["data"]["tasks"][0]["data"], {"RTMP": self.fx.base + "/media/test.mp4"})
        admin(self.fx.base, "lockscreen", {"value": True})
        admin(self.fx.base, "update", {"version": "2.7", "url": "{http}/packages/Updates.zip"})
        msg = t.status()
        self.assertIs(msg["data"]["lockscreen"], True)
        self.assertEqual(msg["data"]["update"], {"version": "2.7", "url": self.fx.base + "/packages/Updates.zip"})
        self.assertEqual(admin(self.fx.base, "schedule", {"schedule": {"tasks": [{"atMs": 0}]}})[0], 400)


class FaultTest(Base):
    """Each fault a test can ask for, seen on the wire by the scripted terminal."""

    def fault(self, **fields):
        status, reply = admin(self.fx.base, "fault", fields)
        self.assertEqual(status, 200, reply)
        return reply

    def test_close_on_status(self):
        t = self.logged_in()
        self.fault(type="close", on="status")
        t.send_json({"key": "002"})
        self.assertTrue(t.wait_eof())
        self.assertEqual(len(t.frames), 1)  # only the login reply
        self.fx.wait_event("disconnect", by="server")

    def test_close_now_and_on_connect(self):
        t = self.logged_in()
        self.assertEqual(self.fault(type="close")["applied"], 1)
        self.assertTrue(t.wait_eof())
        self.fault(type="close", on="connect")
        t2 = self.fx.terminal()
        self.assertTrue(t2.wait_eof())
        t3 = self.fx.terminal()  # fired once: the next connection is served
        self.assertTrue(t3.login()["success"])

    def test_silent(self):
        t = self.logged_in()
        self.fault(type="silent", on="status", user="T001")
        t.send_json({"key": "002"})
        with self.assertRaises(TimeoutError):
            t.next_message(timeout=0.5)
        self.assertFalse(t.eof)
        self.assertTrue(self.fx.wait_event("send", suppressed=True))
        t.send_json({"key": "003", "x": 1})  # still heard and recorded
        self.fx.wait_event("recv", key="003")

    def test_garbage_before_frame(self):
        t = self.logged_in()
        self.fault(type="garbage", on="status", bytes=40)
        self.assertEqual(t.status()["key"], "002")
        self.assertEqual(len(t.skipped), 40)
        self.assertNotIn(0xFF, t.skipped)

    def test_split_byte_by_byte(self):
        t = self.logged_in()
        before = len(t.chunks)
        self.fault(type="split", on="status", delayMs=1)
        msg = t.status()
        self.assertEqual(msg["key"], "002")
        sent = self.fx.events("send", cause="status")[-1]
        self.assertEqual(sent["writes"], sent["bytes"])
        self.assertGreater(len(t.chunks) - before, 16)  # arrived in many pieces

    def test_two_frames_in_one_write(self):
        t = self.logged_in()
        self.fault(type="coalesce", on="status", second={"key": "003", "data": {"hello": 1}})
        first = t.status()
        self.assertEqual(first["key"], "002")
        self.assertEqual(t.next_message(), {"key": "003", "data": {"hello": 1}})
        sent = self.fx.events("send", cause="status")[-1]
        self.assertEqual(sent["writes"], 1)
        self.assertEqual(sent["faults"], ["coalesce"])

    def test_oversized_length(self):
        t = self.logged_in()
        self.fault(type="oversize", on="status", length=0x7FFFFFF0)
        t.send_json({"key": "002"})
        sent = self.fx.wait_event("send", cause="status")
        self.assertTrue(t.wait_bytes(sum(len(c) for _, c in t.chunks[:1]) + sent["bytes"]))
        self.assertEqual(t.buffer[:2], b"\xff\x04")
        self.assertEqual(int.from_bytes(t.buffer[4:8], "little", signed=True), 0x7FFFFFF0)
        self.assertEqual(json.loads(t.buffer[16:].decode())["key"], "002")

    def test_delay_and_count(self):
        t = self.logged_in()
        self.fault(type="delay", on="status", ms=300, count=2)
        for _ in range(3):
            start = time.monotonic()
            t.status()
            took = time.monotonic() - start
        self.assertLess(took, 0.3)  # the third answer is prompt: the fault fired twice
        self.assertEqual(len(self.fx.events("fault", type="delay")), 2)
        self.assertEqual(admin(self.fx.base, "state")[1]["faults"], [])

    def test_admin_send_frames_and_raw_bytes(self):
        t = self.logged_in()
        admin(self.fx.base, "send", {"user": "T001", "json": {"key": "002", "success": "false"}})
        self.assertEqual(t.next_message(), {"key": "002", "success": "false"})
        received = sum(len(c) for _, c in t.chunks)
        admin(self.fx.base, "send", {"text": "not json"})
        admin(self.fx.base, "send", {"hex": "ff0400"})
        self.assertTrue(t.wait_bytes(received + 16 + 8 + 3))
        self.assertEqual(t.frames[-1], b"not json")
        self.assertEqual(t.buffer, b"\xff\x04\x00")

    def test_unknown_fault_refused(self):
        status, reply = admin(self.fx.base, "fault", {"type": "explode"})
        self.assertEqual(status, 400)
        self.assertIn("unknown fault", reply["error"])


class ScenarioFaultTest(Base):
    SCENARIO = scenario(faults=[{"type": "garbage", "on": "login", "bytes": 5}])

    def test_fault_from_scenario_file(self):
        t = self.fx.terminal()
        self.assertTrue(t.login()["success"])
        self.assertEqual(len(t.skipped), 5)


if __name__ == "__main__":
    unittest.main()
