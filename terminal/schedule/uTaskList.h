#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uMyRecords.h"

// The schedule the server sent last, the task on screen, and the three questions of the
// task timer. Only the server's times are compared, with one another; the local clock is
// never read.
//
// Ownership: the list owns its entries. The current task is either one of the entries or
// a task an update removed from them, then held by the list alone until another task
// becomes current or it is released; whatever order the operations run in, every task
// has exactly one owner.
//
// Thread: the user-interface thread only.
class TTaskList {
public:
  // A notice is loaded ahead when it starts at most this many ms after it was sent.
  static constexpr int64_t kPreloadWindowMs = 20000;

  TTaskList();
  ~TTaskList();
  TTaskList(const TTaskList &) = delete;
  TTaskList &operator=(const TTaskList &) = delete;

  // Replaces the entries by the new tasks, in order. A later task whose scheduleId
  // repeats an earlier one is merged into that entry (startTime, type, the address of
  // its type) and dropped. The current task and the last head seen stay.
  void UpdateTasks(std::vector<TTask> tasks);
  // Removes all entries; the current task stays.
  void ClearTasks();
  // Forgets the current task, then ClearTasks.
  void ResetTasks();

  // Each answer is a fresh message; act on it only when Valid.
  // Action 7: a notice at the head is to be loaded ahead.
  TServerMsg CheckPreload();
  // Action 0: the head differs from the task on screen; it becomes the current task.
  TServerMsg CheckCurrent();
  // Action 4: the first ended entry was removed, or the list is empty.
  TServerMsg CheckExpired();

  // The current task, or null. Valid until the next non-const call.
  const TTask *GetCurrent() const { return FCurrent; }
  // TaskToMsg of the current task.
  TServerMsg GetCurrentMsg() const;

  // Kind and Url by type, the attachment of a notice, Action 0, Valid when the task was
  // sent before its end. Null: Kind 0, empty Url, Action 0, Valid false.
  static TServerMsg TaskToMsg(const TTask *task);
  // Same Url (exact), Action and Kind.
  static bool SameMsg(const TServerMsg &a, const TServerMsg &b);

  // Inspection, mainly for the debug view and tests.
  std::size_t Count() const { return FEntries.size(); }
  const std::string &Key(std::size_t index) const { return FEntries.at(index).Key; }
  const TTask &Task(std::size_t index) const { return *FEntries.at(index).Task; }
  const TServerMsg &LastHead() const { return FLastHead; }

private:
  struct TEntry {
    std::string Key; // decimal text of scheduleId
    std::unique_ptr<TTask> Task;
  };

  void RemoveAllEntries();
  void ReleaseCurrent();

  std::vector<TEntry> FEntries;
  const TTask *FCurrent = nullptr;    // an entry's task, FDetached, or null
  std::unique_ptr<TTask> FDetached;   // owns the current task once it is no entry
  TServerMsg FLastHead;
};
