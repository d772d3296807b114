/*
 * Holds the server's latest schedule as owned entries and answers the task timer's three checks
 * against it. UpdateTasks rebuilds the entries and merges repeats of a scheduleId. CheckPreload,
 * CheckCurrent and CheckExpired each read the head or scan the entries and return a fresh
 * TServerMsg that counts only when Valid. FCurrent marks the task on screen. RemoveAllEntries
 * hands that task to FDetached when its entry goes, so it outlives a new schedule until
 * CheckCurrent replaces it.
 */
#include "uTaskList.h"

#include <unordered_map>

namespace {

// Signed 64-bit difference as the server's clock arithmetic wraps, so that absurd times
// cannot make it undefined.
int64_t Diff(int64_t a, int64_t b) {
  // Example: a = INT64_MIN and b = 1 wrap to INT64_MAX instead of overflowing.
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

TServerMsg EmptyMsg() {
  TServerMsg m;
  m.Action = TAction::Show;
  m.Kind = TKind::None;
  m.Valid = false;
  return m;
}

} // namespace

TTaskList::TTaskList() : FLastHead(EmptyMsg()) {}

TTaskList::~TTaskList() = default;

TServerMsg TTaskList::TaskToMsg(const TTask *task) {
  TServerMsg m = EmptyMsg();
  if (!task) return m;
  switch (task->type) {
  case 0:
    m.Kind = TKind::Live;
    m.Url = task->liveUrl;
    break;
  case 1:
    m.Kind = TKind::Point;
    m.Url = task->pointUrl;
    break;
  case 2:
    m.Kind = TKind::Notice;
    m.Url = task->content;
    m.Attachment = task->attachment;
    break;
  default:
    break;
  }
  m.ScheduleId = task->scheduleId;
  // A task sent at or after its end is not Valid; sendTime 5000 with endTime 5000 gives false.
  m.Valid = task->sendTime < task->endTime;
  return m;
}

bool TTaskList::SameMsg(const TServerMsg &a, const TServerMsg &b) {
  return a.Url == b.Url && a.Action == b.Action && a.Kind == b.Kind;
}

void TTaskList::RemoveAllEntries() {
  for (TEntry &e : FEntries) {
    // The task on screen outlives its entry; every other task goes with it.
    if (e.Task.get() == FCurrent) FDetached = std::move(e.Task);
  }
  FEntries.clear();
}

void TTaskList::ReleaseCurrent() {
  FCurrent = nullptr;
  FDetached.reset();
}

void TTaskList::UpdateTasks(std::vector<TTask> tasks) {
  RemoveAllEntries();
  FEntries.reserve(tasks.size());
  std::unordered_map<int32_t, std::size_t> index; // scheduleId -> entry
  for (TTask &t : tasks) {
    const auto [it, fresh] = index.try_emplace(t.scheduleId, FEntries.size());
    if (fresh) {
      FEntries.push_back({std::to_string(t.scheduleId), std::make_unique<TTask>(std::move(t))});
      continue;
    }
    // Only startTime, type and the address for the new type are copied. endTime, sendTime and the
    // other fields stay from the first occurrence, which keeps its place in the list.
    TTask &e = *FEntries[it->second].Task;
    e.startTime = t.startTime;
    e.type = t.type;
    switch (t.type) {
    case 0: e.liveUrl = std::move(t.liveUrl); break;
    case 1: e.pointUrl = std::move(t.pointUrl); break;
    case 2: e.content = std::move(t.content); break;
    default: break;
    }
  }
}

void TTaskList::ClearTasks() { RemoveAllEntries(); }

void TTaskList::ResetTasks() {
  ReleaseCurrent();
  ClearTasks();
}

TServerMsg TTaskList::CheckPreload() {
  TServerMsg m = EmptyMsg();
  if (FEntries.empty()) return m;
  const TTask &head = *FEntries.front().Task;
  TServerMsg h = TaskToMsg(&head);
  if (SameMsg(h, FLastHead)) return m;
  // Example: startTime 1,015,000 and sendTime 1,000,000 are 15,000 ms apart, within the 20,000 ms
  // window, so the notice is preloaded.
  if (head.type == 2 && Diff(head.startTime, head.sendTime) <= kPreloadWindowMs) {
    m = h;
    m.Action = TAction::Preload;
    m.Valid = true;
  }
  FLastHead = std::move(h);
  return m;
}

TServerMsg TTaskList::CheckCurrent() {
  TServerMsg m = EmptyMsg();
  if (FEntries.empty()) return m;
  const TTask *head = FEntries.front().Task.get();
  m = TaskToMsg(head);
  // The comparison runs before FCurrent moves. After UpdateTasks the head is a new object, but
  // when its Url and Kind match the task on screen the answer is not Valid and the screen stays as
  // it is.
  m.Valid = !SameMsg(m, TaskToMsg(FCurrent));
  if (FCurrent != head) {
    FDetached.reset(); // the previous current task, unless it is still an entry
    FCurrent = head;
  }
  return m;
}

TServerMsg TTaskList::CheckExpired() {
  TServerMsg m = EmptyMsg();
  for (auto it = FEntries.begin(); it != FEntries.end(); ++it) {
    const TTask &t = *it->Task;
    if (t.sendTime > t.endTime) {
      m = TaskToMsg(&t);
      m.Action = TAction::Ended;
      m.Valid = true;
      // FCurrent is cleared before the erase, so it never points at the freed task.
      if (it->Task.get() == FCurrent) FCurrent = nullptr;
      FEntries.erase(it); // releases the task
      break;
    }
  }
  if (FEntries.empty()) {
    ReleaseCurrent();
    FLastHead.Url.clear();
    FLastHead.Action = TAction::None;
    // An empty list always answers Ended and Valid, even on a call that removed nothing.
    m.Action = TAction::Ended;
    m.Valid = true;
  }
  return m;
}

TServerMsg TTaskList::GetCurrentMsg() const { return TaskToMsg(FCurrent); }
