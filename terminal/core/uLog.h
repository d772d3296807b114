#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

// The terminal's log: one file per start day, appended, in code page 936 with CR LF line
// ends. Each entry is "yyyy-mm-dd hh:mm:ss.zzz:" + mark + text + CR LF, written and flushed
// while the lock is held, so a crash loses at most the entry being written.
//
// A log that cannot be written never stops its caller: the entry is dropped and counted,
// stderr gets one line when a run of failures begins, and the first entry written after
// it is preceded by an error entry with the number dropped.
class TLog {
public:
  static constexpr std::string_view kErrorMark = "[错误]\r\n";
  static constexpr std::string_view kHintMark = "[提示]\r\n";

  // Creates the folder when missing and opens the file for appending. Throws
  // std::system_error naming the folder or file when either cannot be had.
  TLog(const std::filesystem::path &folder, const std::string &fileName);
  ~TLog();
  TLog(const TLog &) = delete;
  TLog &operator=(const TLog &) = delete;

  // The file name for a start at time t: "yyyy-mm-dd.log" in local time.
  static std::string FileNameFor(std::chrono::system_clock::time_point t);
  // Removes the oldest day files ("yyyy-mm-dd.log") of folder beyond the newest keep;
  // other files are left alone. Returns how many were removed.
  static int PruneDayFiles(const std::filesystem::path &folder, int keep);

  // Returns false when the entry could not be written or flushed (it is dropped).
  bool WriteEntry(std::string_view text);
  bool WriteError(std::string_view text);
  bool WriteHint(std::string_view text);

  const std::filesystem::path &FilePath() const { return FPath; }
  // Entries dropped since the log was opened.
  uint64_t DroppedCount() const;

private:
  bool Append(const std::string &line);

  std::filesystem::path FPath;
  std::FILE *FFile = nullptr;
  mutable std::mutex FLock;
  uint64_t FDropped = 0;
  uint64_t FDroppedInRun = 0; // since the last entry that was written
  bool FCutShort = false;     // a failed write left part of an entry in the file
};
