/*
 * Checks the JSON decoders against fixed message texts. ListWith wraps a single task element into
 * a "002" message, and DecodeOne reads it back through DecodeLiveReturn. Whole frames go through a
 * TDataDecoder that writes its log into a TMemoryLog. Case tables fix several rules: which member
 * supplies a task's address for each type, how loose values read as integers, and the Valid,
 * Action and LockScreen outcome of a schedule. They also cover login replies, update notices, keys
 * and the 64-level nesting limit. Each loop puts its case name in SCOPED_TRACE, so a failure
 * reports which case it was.
 */
#include "JsonDecoders.h"
#include "uDecoderDatas.h"

#include <gtest/gtest.h>

#include "LinkFixtures.h"

namespace {

// A "002" message with one task element given as raw JSON.
std::string ListWith(const std::string &taskJson) {
  // The element text is pasted in as it stands. A case must therefore supply one well-formed JSON
  // value, or the whole message stops being JSON.
  return R"({"key":"002","success":true,"data":{"tasks":[)" + taskJson + "]}}";
}

// Expects exactly one task back. If none comes, the failed expectation is recorded and a default
// TTask is returned, so the caller's comparison still runs instead of reading an empty vector.
TTask DecodeOne(const std::string &taskJson) {
  TLiveReturn ret;
  TDecoderJsonData().DecodeLiveReturn(ListWith(taskJson), ret);
  EXPECT_EQ(ret.data.tasks.size(), 1u);
  return ret.data.tasks.empty() ? TTask{} : ret.data.tasks.front();
}

// Sets only the five numeric members. Every text member keeps its default, and cases that need one
// add it through the with lambda.
TTask Make(int32_t id, int32_t type, int64_t start, int64_t end, int64_t send) {
  TTask t;
  t.scheduleId = id;
  t.type = type;
  t.startTime = start;
  t.endTime = end;
  t.sendTime = send;
  return t;
}

TEST(DecoderTest, TaskFieldsAndReadingRules) {
  // Takes the task by value, applies the change and returns the changed copy. This lets an
  // expected task with text members be written as one expression inside the table.
  const auto with = [](TTask t, auto &&change) {
    change(t);
    return t;
  };
  struct Case {
    const char *name;
    std::string json;
    TTask expected;
  };
  // The cases fix how the address is chosen. Type 0 fills liveUrl from the first non-empty of
  // RTMP, RTSP and HLS. Type 1 fills pointUrl from RTMP, RTMP_H or RTMP_SH. Type 2 takes CONTENT
  // and the first ATTACHMENT entry. Type 5 takes nothing, even with RTMP present. The rules for
  // numbers are fixed too: halves round away from zero (7.5 gives 8, -2.5 gives -3), true reads 1,
  // and signed digit texts read as integers. Blanks, exponents, null, containers and anything
  // outside 32 bits read 0.
  const Case cases[] = {
      {"all members of a live task",
       R"({"scheduleId":12,"type":0,"startTime":{"time":1700000000000},"endTime":{"time":1700000060000},
           "sendTime":{"time":1699999999000},"message":"m","errorCode":"e","data":{"RTMP":"rtmp://s/a","RTSP":"rtsp://s/b"}})",
       with(Make(12, 0, 1700000000000, 1700000060000, 1699999999000), [](TTask &t) {
         t.message = "m";
         t.errorCode = "e";
         // RTMP wins over the RTSP given beside it, which is not kept anywhere.
         t.liveUrl = "rtmp://s/a";
       })},
      {"live: RTSP when RTMP is empty", R"({"type":0,"data":{"RTMP":"","RTSP":"rtsp://x","HLS":"h"}})",
       with(Make(0, 0, 0, 0, 0), [](TTask &t) { t.liveUrl = "rtsp://x"; })},
      {"live: HLS last", R"({"type":0,"data":{"HLS":"http://h/x.m3u8"}})",
       with(Make(0, 0, 0, 0, 0), [](TTask &t) { t.liveUrl = "http://h/x.m3u8"; })},
      {"live never looks at RTMP_H", R"({"type":0,"data":{"RTMP_H":"no"}})", Make(0, 0, 0, 0, 0)},
      {"on-demand: RTMP_H when RTMP is empty", R"({"type":1,"data":{"RTMP_H":"h","RTMP_SH":"sh"}})",
       with(Make(0, 1, 0, 0, 0), [](TTask &t) { t.pointUrl = "h"; })},
      {"on-demand: RTMP_SH last", R"({"type":1,"data":{"RTMP_SH":"sh"}})",
       with(Make(0, 1, 0, 0, 0), [](TTask &t) { t.pointUrl = "sh"; })},
      {"on-demand never looks at RTSP or HLS", R"({"type":1,"data":{"RTSP":"r","HLS":"h"}})", Make(0, 1, 0, 0, 0)},
      {"notice keeps only the first attachment",
       R"({"type":2,"data":{"CONTENT":"http://n/1","RTMP":"x","ATTACHMENT":[
           {"uri":"u1","fileName":"f1","fileType":"t1"},{"uri":"u2","fileName":"f2","fileType":"t2"}]}})",
       with(Make(0, 2, 0, 0, 0), [](TTask &t) {
         t.content = "http://n/1";
         // The braces pair f1, t1 and u1 with the first element's fileName, fileType and uri. The
         // second element, u2, leaves no trace.
         t.attachment = {"f1", "t1", "u1"};
       })},
      {"notice with an empty attachment list", R"({"type":2,"data":{"CONTENT":"c","ATTACHMENT":[]}})",
       with(Make(0, 2, 0, 0, 0), [](TTask &t) { t.content = "c"; })},
      {"other type carries no address", R"({"type":5,"data":{"RTMP":"r","CONTENT":"c"}})", Make(0, 5, 0, 0, 0)},
      {"task without data", R"({"scheduleId":3,"type":0})", Make(3, 0, 0, 0, 0)},
      {"times as texts of digits", R"({"startTime":{"time":"1700000000123"},"endTime":{"time":"-5"}})",
       Make(0, 0, 1700000000123, -5, 0)},
      {"64-bit times beyond a double's precision", R"({"sendTime":{"time":9007199254740993}})",
       Make(0, 0, 0, 0, 9007199254740993)},
      {"fractions round to nearest", R"({"scheduleId":7.5,"type":1.4,"startTime":{"time":-2.5}})",
       Make(8, 1, -3, 0, 0)},
      {"true and false as integers", R"({"scheduleId":true,"type":false})", Make(1, 0, 0, 0, 0)},
      {"texts that are not integers read 0", R"({"scheduleId":" 12","type":"1a","startTime":{"time":"1e3"}})",
       Make(0, 0, 0, 0, 0)},
      {"null and containers read 0", R"({"scheduleId":null,"type":[1],"startTime":{"time":{}}})",
       Make(0, 0, 0, 0, 0)},
      {"beyond 32 bits reads 0", R"({"scheduleId":3000000000,"type":"-2147483649"})", Make(0, 0, 0, 0, 0)},
      {"signed text in range", R"({"scheduleId":"-2147483648","type":"+2"})", Make(INT32_MIN, 2, 0, 0, 0)},
      {"time not inside an object reads 0", R"({"startTime":1700000000000})", Make(0, 0, 0, 0, 0)},
      {"member names match exactly", R"({"ScheduleId":4,"TYPE":1,"type":0,"data":{"rtmp":"x"}})",
       Make(0, 0, 0, 0, 0)},
      {"texts given as numbers", R"({"message":12,"errorCode":true})",
       with(Make(0, 0, 0, 0, 0), [](TTask &t) {
         // Values that are not texts keep their JSON spelling: the number 12 becomes "12" and the
         // boolean becomes "true".
         t.message = "12";
         t.errorCode = "true";
       })},
      {"element that is no object", "42", TTask{}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The whole task is compared, so a member filled when it should have stayed empty fails the
    // case as surely as a missing one.
    EXPECT_EQ(DecodeOne(c.json), c.expected);
  }
}

// FLog is declared first, so it is built before FDecoder, which takes its sink, and is destroyed
// after it.
class MessageTest : public ::testing::Test {
protected:
  TMemoryLog FLog;
  TDataDecoder FDecoder{FLog.Log()};
};

// Builds a successful schedule with lockscreen set and one live task whose endTime is start +
// 60000. The extra text goes after that task inside the array, so it must begin with a comma.
std::string Schedule(int64_t start, int64_t send, const char *extra = "") {
  return R"({"key":"002","success":true,"errorCode":"0","data":{"lockscreen":true,"tasks":[{"scheduleId":1,"type":0,)"
         R"("startTime":{"time":)" + std::to_string(start) + R"(},"sendTime":{"time":)" + std::to_string(send) +
         R"(},"endTime":{"time":)" + std::to_string(start + 60000) + R"(},"data":{"RTMP":"rtmp://a"}})" + extra + "]}}";
}

TEST_F(MessageTest, DecodeOutcomes) {
  struct Case {
    const char *name;
    std::string text;
    bool valid;
    TAction action;
    bool lockScreen;
    std::size_t tasks;
  };
  // A schedule is valid when the first task's start minus its send time is below 10000 ms. Then
  // 9999 passes, 10000 fails, and a negative gap passes; even an invalid schedule keeps Action
  // Show and its tasks. The extreme case wraps: (INT64_MIN + 60001) - (INT64_MAX - 1) comes to
  // 60003 after wrapping, which is not below 10000. A message whose key is the text "Is Not O"
  // counts as not JSON.
  const Case cases[] = {
      {"not JSON", "{\"key\":\"002\"", false, TAction::None, false, 0},
      {"empty text", "", false, TAction::None, false, 0},
      {"key Is Not O", R"({"key":"Is Not O"})", false, TAction::None, false, 0},
      {"other key", R"({"key":"003","data":{"update":{}}})", true, TAction::None, false, 0},
      {"no key", R"({"a":1})", true, TAction::None, false, 0},
      {"not an object", "[1,2]", true, TAction::None, false, 0},
      {"empty list with lockscreen: applied unlocked",
       R"({"key":"002","success":true,"data":{"lockscreen":true,"tasks":[]}})", true, TAction::Show, false, 0},
      {"first task starts 9999 ms after sending", Schedule(1700000009999, 1700000000000), true, TAction::Show, true, 1},
      {"10000 ms: not acted on", Schedule(1700000010000, 1700000000000), false, TAction::Show, true, 1},
      {"negative: task already running", Schedule(1699999990000, 1700000000000), true, TAction::Show, true, 1},
      {"only the first task decides",
       Schedule(1700000000000, 1700000000000, R"(,{"scheduleId":1,"startTime":{"time":99999999999999}})"), true,
       TAction::Show, true, 2},
      {"success false: tasks discarded",
       R"({"key":"002","success":false,"data":{"lockscreen":true,"tasks":[{"scheduleId":1}]}})", true, TAction::None,
       false, 0},
      {"success text \"false\" reads true",
       R"({"key":"002","success":"false","data":{"tasks":[{"scheduleId":1}]}})", true, TAction::Show, false, 1},
      {"success 0 reads false", R"({"key":"002","success":0,"data":{"tasks":[]}})", true, TAction::None, false, 0},
      {"no data", R"({"key":"002","success":true})", true, TAction::None, false, 0},
      {"no tasks", R"({"key":"002","success":true,"data":{"lockscreen":true}})", true, TAction::None, false, 0},
      {"tasks not an array", R"({"key":"002","success":true,"data":{"tasks":{}}})", true, TAction::None, false, 0},
      {"extreme times wrap as 64-bit arithmetic does", Schedule(INT64_MIN + 60001, INT64_MAX - 1), false,
       TAction::Show, true, 1},
      {"64 levels of nesting are still read", std::string(64, '[') + std::string(64, ']'), true, TAction::None,
       false, 0},
      {"65 levels are refused as not JSON", std::string(65, '[') + std::string(65, ']'), false, TAction::None,
       false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The same decoder and log serve every case, so nothing carried between cases may change an
    // outcome.
    const TServerMsg m = FDecoder.Decode(c.text);
    EXPECT_EQ(m.Valid, c.valid);
    EXPECT_EQ(m.Action, c.action);
    EXPECT_EQ(m.LockScreen, c.lockScreen);
    // Only the count of tasks is checked here; their contents belong to the decoder test above.
    EXPECT_EQ(m.Tasks.size(), c.tasks);
  }
}

// Tasks come out in array order. Repeated scheduleIds are neither merged nor dropped.
TEST_F(MessageTest, TasksKeepArrayOrderAndDuplicates) {
  const TServerMsg m = FDecoder.Decode(
      R"({"key":"002","success":true,"data":{"tasks":[{"scheduleId":9},{"scheduleId":3},{"scheduleId":9}]}})");
  ASSERT_EQ(m.Tasks.size(), 3u);
  EXPECT_EQ(m.Tasks[0].scheduleId, 9);
  EXPECT_EQ(m.Tasks[1].scheduleId, 3);
  EXPECT_EQ(m.Tasks[2].scheduleId, 9);
}

TEST_F(MessageTest, LoginReplies) {
  struct Case {
    const char *name;
    std::string text;
    bool success;
    int32_t terminalId, groupId;
    std::string videoUrl, errorCode, message, playUrl;
  };
  // terminalId given as the text "17" reads 17. The success flag follows the same rule as in
  // schedules: the text "false" reads true.
  const Case cases[] = {
      {"full reply",
       R"({"key":"001","success":true,"message":"ok","errorCode":"0",
           "data":{"playUrl":"http://s/play","terminalId":"17","terminalGroupId":4,"videoUrl":"http://s/v"}})",
       true, 17, 4, "http://s/v", "0", "ok", "http://s/play"},
      {"success without data", R"({"key":"001","success":true,"errorCode":"9"})", true, 0, 0, "", "", "", ""},
      {"success as the text false", R"({"key":"001","success":"false","message":"x"})", true, 0, 0, "", "", "x", ""},
      {"refused", R"({"key":"001","success":false,"message":"密码错误","data":{}})", false, 0, 0, "", "", "密码错误",
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TServerMsg m = FDecoder.Decode(c.text);
    EXPECT_TRUE(m.Valid);
    EXPECT_EQ(m.Action, TAction::LoginReply);
    EXPECT_EQ(m.Success, c.success);
    EXPECT_EQ(m.TerminalId, c.terminalId);
    EXPECT_EQ(m.TerminalGroupId, c.groupId);
    EXPECT_EQ(m.VideoUrl, c.videoUrl);
    EXPECT_EQ(m.ErrorCode, c.errorCode);
    EXPECT_EQ(m.Message, c.message);
    EXPECT_EQ(m.PlayUrl, c.playUrl); // carried even when empty
    // The hint is framed by the kind mark and CR LF, as TMemoryLog lays out entries. It is written
    // even when playUrl is empty.
    EXPECT_NE(FLog.Text().find("[提示]\r\n收到平台播放页面 " + c.playUrl + "\r\n"), std::string::npos);
  }
}

// A frame of nothing but brackets is refused at the first level too deep, and logged.
TEST_F(MessageTest, DeepNestingIsRefusedAndLogged) {
  // 16 MiB of opening brackets and no closing ones. The refusal must come at the first level past
  // 64, with the nesting error logged.
  const std::string brackets(16 * 1024 * 1024, '[');
  const TServerMsg m = FDecoder.Decode(brackets);
  EXPECT_FALSE(m.Valid);
  // DecodeUpdate meets the same text and also reports no update.
  EXPECT_FALSE(FDecoder.DecodeUpdate(brackets).present);
  EXPECT_NE(FLog.Text().find("[错误]\r\n消息嵌套超过 64 层，丢弃该消息"), std::string::npos) << FLog.Text();
}

TEST_F(MessageTest, UpdateNotice) {
  struct Case {
    const char *name;
    std::string text;
    TUpdateData expected;
  };
  // The update is read from data.update whatever the key is. present is set for any object there,
  // even an empty one, while members it lacks stay empty texts.
  const Case cases[] = {
      {"any key carries it", R"({"key":"003","data":{"update":{"version":"2.7","url":"http://s/u.zip"}}})",
       {true, "2.7", "http://s/u.zip"}},
      {"inside a task list", R"({"key":"002","data":{"tasks":[],"update":{"version":"3"}}})", {true, "3", ""}},
      {"empty update object", R"({"data":{"update":{}}})", {true, "", ""}},
      {"update not an object", R"({"data":{"update":"2.7"}})", {}},
      {"no data", R"({"update":{"version":"2.7"}})", {}},
      {"not an object", R"([{"data":{"update":{}}}])", {}},
      {"not JSON", "data update", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TUpdateData u = FDecoder.DecodeUpdate(c.text);
    EXPECT_EQ(u.present, c.expected.present);
    EXPECT_EQ(u.version, c.expected.version);
    EXPECT_EQ(u.url, c.expected.url);
  }
}

TEST_F(MessageTest, KeyOfAnyText) {
  TDecoderJsonData dec;
  // The member name must match exactly: a "Key" member yields an empty key, not the not-JSON
  // marker.
  EXPECT_EQ(dec.DecodeKey(R"({"key":"002"})"), "002");
  EXPECT_EQ(dec.DecodeKey(R"({"Key":"002"})"), "");
  EXPECT_EQ(dec.DecodeKey("nonsense"), "Is Not O");
  // A byte that cannot start UTF-8 makes the text not JSON, so it gets the same marker as plain
  // nonsense.
  EXPECT_EQ(dec.DecodeKey("{\"key\":\"\xFF\"}"), "Is Not O"); // not UTF-8: no JSON text
}

TEST_F(MessageTest, TruncatedMessagesNeverThrow) {
  // Start 1 and send 0 put the first task 1 ms ahead, inside the 10000 ms window, so the full text
  // decodes as valid. The second task adds an attachment without a file name or type.
  const std::string full = Schedule(1, 0, R"(,{"type":2,"data":{"ATTACHMENT":[{"uri":"u"}]}})");
  for (std::size_t n = 0; n <= full.size(); ++n) {
    SCOPED_TRACE(n);
    TServerMsg m;
    // Every prefix, from the empty text to the whole message, must decode without throwing. Only
    // the full length is valid.
    EXPECT_NO_THROW(FDecoder.Decode(full.substr(0, n), m));
    EXPECT_EQ(m.Valid, n == full.size());
  }
}

} // namespace
