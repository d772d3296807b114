/*
 * Tests the schedule logic of TTaskList by replaying scripts against it. Task builds tasks timed
 * relative to kSend. Tick stands in for one pass of the task timer: it asks CheckPreload, then
 * CheckCurrent, then CheckExpired, and takes the first valid answer. RunSteps walks a script of
 * list updates, clears, resets and expected tick results on a single list. Separate tests cover
 * merging of duplicate schedule ids, how TaskToMsg maps each task type, validity as sendTime
 * against endTime, what SameMsg compares, how long the current task lives, and every short
 * sequence of operations.
 */
#include "uTaskList.h"

#include <gtest/gtest.h>

#include <optional>
#include <variant>
#include <vector>

namespace {

// Times of a schedule sent at 1'000'000 ms on the server's clock.
constexpr int64_t kSend = 1000000;

// The default window starts at the send time and ends 60000 ms after it. Type 0 puts the address
// in liveUrl, 1 in pointUrl and 2 in content. Any other type leaves all three empty, which the
// "unknown type" case relies on.
TTask Task(int32_t id, int32_t type, const std::string &url, int64_t startAfterSend = 0,
           int64_t endAfterSend = 60000) {
  TTask t;
  t.scheduleId = id;
  t.type = type;
  t.sendTime = kSend;
  t.startTime = kSend + startAfterSend;
  t.endTime = kSend + endAfterSend;
  switch (type) {
  case 0: t.liveUrl = url; break;
  case 1: t.pointUrl = url; break;
  case 2: t.content = url; break;
  default: break;
  }
  return t;
}

// The same task as resent after its end.
TTask Ended(TTask t) {
  // One millisecond past the end makes sendTime greater than endTime. ValidityOfSendAgainstEnd
  // shows that TaskToMsg then marks the task invalid.
  t.sendTime = t.endTime + 1;
  return t;
}

// One tick of the task timer: the first valid answer of the three questions.
std::optional<TServerMsg> Tick(TTaskList &list) {
  // Order matters: a notice answers Preload on one tick and Show on the next. Each tick yields at
  // most one message.
  if (TServerMsg m = list.CheckPreload(); m.Valid) return m;
  if (TServerMsg m = list.CheckCurrent(); m.Valid) return m;
  if (TServerMsg m = list.CheckExpired(); m.Valid) return m;
  return std::nullopt;
}

struct Update {
  std::vector<TTask> tasks;
};
struct Clear {};
struct Reset {};
// What a tick hands to the main window; no action: nothing.
struct Expect {
  // Kind defaults to None and url to empty. So Expect{TAction::Ended} demands an Ended message
  // with no kind and no address, which is what an empty list answers.
  explicit Expect(std::optional<TAction> action, TKind kind = TKind::None, std::string url = {})
      : action(action), kind(kind), url(std::move(url)) {}
  std::optional<TAction> action;
  TKind kind;
  std::string url;
};
using Step = std::variant<Update, Clear, Reset, Expect>;

// An Expect with no action requires the tick to return nothing at all.
const Expect kNothing{std::nullopt};

void RunSteps(const std::vector<Step> &steps) {
  TTaskList list;
  int tick = 0;
  for (const Step &s : steps) {
    // Steps apply in order to one list. Only Expect steps are ticks, so the trace numbers ticks
    // and not steps.
    if (const auto *u = std::get_if<Update>(&s)) {
      list.UpdateTasks(u->tasks);
    } else if (std::holds_alternative<Clear>(s)) {
      list.ClearTasks();
    } else if (std::holds_alternative<Reset>(s)) {
      list.ResetTasks();
    } else {
      const Expect &e = std::get<Expect>(s);
      SCOPED_TRACE("tick " + std::to_string(++tick));
      const std::optional<TServerMsg> m = Tick(list);
      if (!e.action) {
        // gtest evaluates the streamed text only when the check fails, that is when m holds a
        // value, so m is never dereferenced when empty.
        EXPECT_FALSE(m.has_value()) << "action " << int(m->Action) << " url " << m->Url;
        continue;
      }
      // ASSERT returns from RunSteps on failure, so the rest of that case's script is skipped
      // instead of ticking a list in an unexpected state.
      ASSERT_TRUE(m.has_value());
      EXPECT_EQ(m->Action, *e.action);
      EXPECT_EQ(m->Kind, e.kind);
      EXPECT_EQ(m->Url, e.url);
    }
  }
}

TEST(TaskListTest, ScenariosTickByTick) {
  const TTask live = Task(1, 0, "rtsp://cam/1");
  const TTask video = Task(2, 1, "rtmp://vod/2");
  // Starts 5000 ms after sending, inside the preload window, so it is loaded ahead before it is
  // shown.
  const TTask notice = Task(3, 2, "http://n/3", 5000);
  struct Case {
    const char *name;
    std::vector<Step> steps;
  };
  // The 20000 and 20001 cases fix the preload limit. A notice starting 20000 ms after sending is
  // loaded ahead. At 20001 ms it is shown at once. A start before the send time (-30000) is still
  // loaded ahead.
  const Case cases[] = {
      {"live shown on the first tick, once",
       {Update{{live, video}}, Expect{TAction::Show, TKind::Live, live.liveUrl}, kNothing, kNothing}},
      {"notice loaded ahead, then shown",
       {Update{{notice}}, Expect{TAction::Preload, TKind::Notice, notice.content},
        Expect{TAction::Show, TKind::Notice, notice.content}, kNothing}},
      {"empty list: action 4 on every tick",
       {Update{{}}, Expect{TAction::Ended}, Expect{TAction::Ended}, Expect{TAction::Ended}}},
      {"ended head: removed with action 4, then the list is empty",
       {Update{{live}}, Expect{TAction::Show, TKind::Live, live.liveUrl}, Update{{Ended(live)}},
        Expect{TAction::Ended, TKind::Live, live.liveUrl}, Expect{TAction::Ended}}},
      {"ended head with a follower: the follower is new next tick",
       {Update{{live, notice}}, Expect{TAction::Show, TKind::Live, live.liveUrl}, Update{{Ended(live), notice}},
        Expect{TAction::Ended, TKind::Live, live.liveUrl}, Expect{TAction::Preload, TKind::Notice, notice.content},
        Expect{TAction::Show, TKind::Notice, notice.content}, kNothing}},
      {"repeated head under a new id: nothing",
       {Update{{live}}, Expect{TAction::Show, TKind::Live, live.liveUrl}, Update{{Task(99, 0, live.liveUrl)}}, kNothing}},
      {"same address, other kind: shown",
       {Update{{live}}, Expect{TAction::Show, TKind::Live, live.liveUrl}, Update{{Task(1, 1, live.liveUrl)}},
        Expect{TAction::Show, TKind::Point, live.liveUrl}}},
      {"new head replaces the one on screen",
       {Update{{live}}, Expect{TAction::Show, TKind::Live, live.liveUrl}, Update{{video}},
        Expect{TAction::Show, TKind::Point, video.pointUrl}, kNothing}},
      {"ClearTasks keeps the task on screen",
       {Update{{live}}, Expect{TAction::Show, TKind::Live, live.liveUrl}, Clear{}, Update{{live}}, kNothing}},
      {"ResetTasks forgets it: shown again",
       {Update{{live}}, Expect{TAction::Show, TKind::Live, live.liveUrl}, Reset{}, Update{{live}},
        Expect{TAction::Show, TKind::Live, live.liveUrl}}},
      {"after an empty list the same notice is loaded ahead again",
       {Update{{notice}}, Expect{TAction::Preload, TKind::Notice, notice.content},
        Expect{TAction::Show, TKind::Notice, notice.content}, Update{{}}, Expect{TAction::Ended}, Update{{notice}},
        Expect{TAction::Preload, TKind::Notice, notice.content}, Expect{TAction::Show, TKind::Notice, notice.content}}},
      {"a notice repeated without an empty list is not loaded ahead again",
       {Update{{notice}}, Expect{TAction::Preload, TKind::Notice, notice.content},
        Expect{TAction::Show, TKind::Notice, notice.content}, Update{{Task(7, 2, notice.content, 5000)}}, kNothing}},
      {"a notice starting 20000 ms after sending is loaded ahead",
       {Update{{Task(4, 2, "http://n/4", 20000)}}, Expect{TAction::Preload, TKind::Notice, "http://n/4"}}},
      {"20001 ms: shown without loading ahead",
       {Update{{Task(4, 2, "http://n/4", 20001)}}, Expect{TAction::Show, TKind::Notice, "http://n/4"}}},
      {"a notice that started before it was sent is loaded ahead",
       {Update{{Task(4, 2, "http://n/4", -30000)}}, Expect{TAction::Preload, TKind::Notice, "http://n/4"}}},
      {"sendTime equal to endTime is not ended",
       {Update{{Task(5, 0, "x", 0, 0)}}, Expect{TAction::Show, TKind::Live, "x"}, kNothing}},
      {"unknown type: kind 0 and empty address equal no task",
       {Update{{Task(6, 9, "")}}, kNothing, kNothing}},
      {"only one ended entry per tick",
       {Update{{Ended(live), Ended(video), notice}}, Expect{TAction::Show, TKind::Live, live.liveUrl},
        Update{{Ended(live), Ended(video), notice}}, Expect{TAction::Ended, TKind::Live, live.liveUrl},
        Expect{TAction::Show, TKind::Point, video.pointUrl}, Expect{TAction::Ended, TKind::Point, video.pointUrl},
        Expect{TAction::Preload, TKind::Notice, notice.content}}},
  };
  // Each case gets its own fresh list inside RunSteps, so no state leaks between cases.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RunSteps(c.steps);
  }
}

TEST(TaskListTest, DuplicateScheduleIdsMerge) {
  // Both entries use id 5 and the id-6 task sits between them. Merging must keep the first entry's
  // position, so the keys come out as "5", "6".
  TTask first = Task(5, 0, "rtsp://live", 100, 200);
  first.attachment = {"f", "t", "u"};
  first.message = "m1";
  TTask second = Task(5, 2, "http://notice", 300, 900);
  second.sendTime = 50;
  second.message = "m2";
  TTaskList list;
  list.UpdateTasks({first, Task(6, 1, "v"), second});
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.Key(0), "5");
  EXPECT_EQ(list.Key(1), "6");
  // The later duplicate contributes only startTime, type and content. End, send time, attachment,
  // message and liveUrl all stay from the first entry.
  TTask expected = first;
  expected.startTime = second.startTime;
  expected.type = 2;
  expected.content = "http://notice";
  EXPECT_EQ(list.Task(0), expected); // end, send, attachment, message and liveUrl stay
}

TEST(TaskListTest, TaskToMsgByType) {
  struct Case {
    const char *name;
    int32_t type;
    TKind kind;
    std::string url;
    bool attachment;
  };
  const Case cases[] = {
      {"live", 0, TKind::Live, "L", false},
      {"on-demand", 1, TKind::Point, "P", false},
      {"notice", 2, TKind::Notice, "C", true},
      {"other", 3, TKind::None, "", false},
      {"negative", -1, TKind::None, "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // All three addresses are set, so the expected url shows which field TaskToMsg reads for each
    // type. Only a notice (type 2) carries the attachment.
    TTask t = Task(42, c.type, "");
    t.liveUrl = "L";
    t.pointUrl = "P";
    t.content = "C";
    t.attachment = {"f", "t", "u"};
    const TServerMsg m = TTaskList::TaskToMsg(&t);
    EXPECT_EQ(m.Kind, c.kind);
    EXPECT_EQ(m.Url, c.url);
    EXPECT_EQ(m.Attachment, c.attachment ? t.attachment : TATTACHMENT{});
    EXPECT_EQ(m.Action, TAction::Show);
    EXPECT_EQ(m.ScheduleId, 42);
    EXPECT_TRUE(m.Valid);
  }
  // Without a task the message is invalid but keeps its defaults: action Show, kind None, empty
  // address.
  const TServerMsg none = TTaskList::TaskToMsg(nullptr);
  EXPECT_FALSE(none.Valid);
  EXPECT_EQ(none.Action, TAction::Show);
  EXPECT_EQ(none.Kind, TKind::None);
  EXPECT_TRUE(none.Url.empty());
}

TEST(TaskListTest, ValidityOfSendAgainstEnd) {
  struct Case {
    int64_t end, send;
    bool valid;
  };
  // Validity follows send < end, even at the int64 extremes. INT64_MIN end against INT64_MAX send
  // is invalid, and the reverse is valid.
  const Case cases[] = {{10, 9, true}, {10, 10, false}, {10, 11, false}, {INT64_MIN, INT64_MAX, false},
                        {INT64_MAX, INT64_MIN, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.end) + " " + std::to_string(c.send));
    TTask t;
    t.endTime = c.end;
    t.sendTime = c.send;
    EXPECT_EQ(TTaskList::TaskToMsg(&t).Valid, c.valid);
  }
}

// SameMsg ignores ScheduleId, Attachment and Valid. Changing any one of Url, Action or Kind makes
// the messages differ.
TEST(TaskListTest, SameMsgComparesUrlActionKindOnly) {
  TServerMsg a;
  a.Url = "u";
  a.Action = TAction::Show;
  a.Kind = TKind::Live;
  a.ScheduleId = 1;
  TServerMsg b = a;
  b.ScheduleId = 2;
  b.Attachment.uri = "x";
  b.Valid = true;
  EXPECT_TRUE(TTaskList::SameMsg(a, b));
  b = a;
  b.Url = "U";
  EXPECT_FALSE(TTaskList::SameMsg(a, b));
  b = a;
  b.Action = TAction::Preload;
  EXPECT_FALSE(TTaskList::SameMsg(a, b));
  b = a;
  b.Kind = TKind::Point;
  EXPECT_FALSE(TTaskList::SameMsg(a, b));
}

TEST(TaskListTest, CurrentTaskOutlivesItsEntry) {
  TTaskList list;
  list.UpdateTasks({Task(1, 0, "a")});
  ASSERT_TRUE(list.CheckCurrent().Valid);
  ASSERT_NE(list.GetCurrent(), nullptr);
  EXPECT_EQ(list.GetCurrent()->scheduleId, 1);

  // Replaced by a schedule repeating it under a new id: still current until the tick.
  list.UpdateTasks({Task(2, 0, "a")});
  ASSERT_NE(list.GetCurrent(), nullptr);
  EXPECT_EQ(list.GetCurrent()->scheduleId, 1);
  EXPECT_TRUE(list.GetCurrentMsg().Valid);
  EXPECT_FALSE(list.CheckCurrent().Valid);
  EXPECT_EQ(list.GetCurrent()->scheduleId, 2); // moved to the new task object

  // ClearTasks empties the entries but leaves the current task and its message readable.
  list.ClearTasks();
  ASSERT_NE(list.GetCurrent(), nullptr);
  EXPECT_EQ(list.GetCurrentMsg().Url, "a");

  // An ended twin of the current task is removed without touching the current one.
  list.UpdateTasks({Ended(Task(2, 0, "a")), Task(3, 1, "b")});
  const TServerMsg ended = list.CheckExpired();
  EXPECT_TRUE(ended.Valid);
  EXPECT_EQ(ended.Action, TAction::Ended);
  ASSERT_NE(list.GetCurrent(), nullptr);
  EXPECT_EQ(list.GetCurrent()->scheduleId, 2);

  // ResetTasks drops the entries and the current task together.
  list.ResetTasks();
  EXPECT_EQ(list.GetCurrent(), nullptr);
  EXPECT_FALSE(list.GetCurrentMsg().Valid);
  EXPECT_EQ(list.Count(), 0u);
}

TEST(TaskListTest, CheckExpiredOnEmptyListForgetsCurrentAndLastHead) {
  TTaskList list;
  list.UpdateTasks({Task(1, 2, "n")});
  EXPECT_EQ(list.CheckPreload().Action, TAction::Preload);
  EXPECT_EQ(list.LastHead().Url, "n");
  EXPECT_TRUE(list.CheckCurrent().Valid);
  // An empty schedule followed by CheckExpired gives Ended with kind None. It clears both the
  // current task and LastHead, so later ticks have nothing to preload or show.
  list.UpdateTasks({});
  const TServerMsg m = list.CheckExpired();
  EXPECT_TRUE(m.Valid);
  EXPECT_EQ(m.Action, TAction::Ended);
  EXPECT_EQ(m.Kind, TKind::None);
  EXPECT_EQ(list.GetCurrent(), nullptr);
  EXPECT_TRUE(list.LastHead().Url.empty());
  EXPECT_EQ(list.LastHead().Action, TAction::None);
  EXPECT_FALSE(list.CheckPreload().Valid);
  EXPECT_FALSE(list.CheckCurrent().Valid);
}

TEST(TaskListTest, CurrentStaysReadableInAnyOrderOfOperations) {
  // Every sequence of the mutating operations over a small alphabet, three deep; the
  // current task must always be a readable task (sanitizer builds catch any slip).
  const std::vector<std::vector<TTask>> schedules = {
      {Task(1, 0, "a")}, {Task(1, 0, "a"), Task(2, 2, "n")}, {Ended(Task(1, 0, "a"))}, {}};
  // Four schedules plus five operations gives 9 choices. Index 4 is Clear, 5 Reset, 6
  // CheckPreload, 7 CheckCurrent and 8 CheckExpired. That makes 729 triples, each run as a, b, c,
  // a so the first operation also acts on the resulting state.
  const int ops = static_cast<int>(schedules.size()) + 5;
  for (int a = 0; a < ops; ++a)
    for (int b = 0; b < ops; ++b)
      for (int c = 0; c < ops; ++c) {
        TTaskList list;
        for (int op : {a, b, c, a}) {
          if (op < static_cast<int>(schedules.size())) list.UpdateTasks(schedules[op]);
          else if (op == ops - 5) list.ClearTasks();
          else if (op == ops - 4) list.ResetTasks();
          else if (op == ops - 3) list.CheckPreload();
          else if (op == ops - 2) list.CheckCurrent();
          else list.CheckExpired();
          if (const TTask *t = list.GetCurrent()) {
            // Every schedule holds only a live task at "a" or a notice at "n". Any current task
            // must match one of them, and reading its fields after each step is what exposes a
            // stale pointer.
            ASSERT_TRUE(t->liveUrl == "a" || t->content == "n");
          }
        }
      }
}

} // namespace
