/*
 * Writes the terminal's log entries to one appended day file, each converted to code page 936 and
 * flushed at once under a mutex. WriteError and WriteHint put a mark before the text and pass it
 * to WriteEntry, which hands the bytes to Append. When Append fails, WriteEntry counts the entry
 * as dropped, and the next call first tries to write a note giving that count. FileNameFor and
 * PruneDayFiles are static and work on names alone, so they need no open log.
 */
#include "uLog.h"

#include "CodePage.h"
#include "Debugs.h"
#include "Clock.h"

#include <algorithm>
#include <cerrno>
#include <vector>
#include <cstring>
#include <system_error>

// The is_directory check means the constructor throws whenever folder is not a directory
// afterwards, using not_a_directory when create_directories set no error code.
TLog::TLog(const std::filesystem::path &folder, const std::string &fileName) : FPath(folder / fileName) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder))
    throw std::system_error(ec ? ec : std::make_error_code(std::errc::not_a_directory),
                            "cannot create log folder " + folder.string());
  // "a" appends, "b" keeps CR LF bytes unchanged, and "e" is glibc's close-on-exec flag.
  FFile = std::fopen(FPath.c_str(), "abe");
  if (!FFile) throw std::system_error(errno, std::generic_category(), "cannot open log file " + FPath.string());
  // Unbuffered: an entry that failed is gone, not left in a buffer to surface later out of
  // order; each entry is one write.
  std::setvbuf(FFile, nullptr, _IONBF, 0);
}

TLog::~TLog() {
  if (FFile) std::fclose(FFile);
}

std::string TLog::FileNameFor(std::chrono::system_clock::time_point t) { return Clock::FormatDate(t) + ".log"; }

namespace {

// Each 'd' of the shape must be a digit and every other character must match exactly, so
// "123-45-67.log" fails on length alone.
bool IsDayFileName(const std::string &name) {
  static constexpr std::string_view kShape = "dddd-dd-dd.log";
  if (name.size() != kShape.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const bool digit = name[i] >= '0' && name[i] <= '9';
    if (kShape[i] == 'd' ? !digit : name[i] != kShape[i]) return false;
  }
  return true;
}

} // namespace

int TLog::PruneDayFiles(const std::filesystem::path &folder, int keep) {
  std::vector<std::filesystem::path> days;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(folder, ec))
    if (IsDayFileName(e.path().filename().string()) && e.is_regular_file(ec)) days.push_back(e.path());
  // The names sort by date.
  std::sort(days.begin(), days.end());
  int removed = 0;
  // keep is raised to at least 1, and the oldest names come first; with five day files and keep 3,
  // i runs over 0 and 1, so the two oldest are removed. A file that cannot be removed is skipped
  // and not counted.
  for (size_t i = 0; i + static_cast<size_t>(std::max(keep, 1)) < days.size(); ++i)
    if (std::filesystem::remove(days[i], ec)) ++removed;
  return removed;
}

bool TLog::Append(const std::string &line) {
  const std::string bytes = Utf8ToGbk(line);
  const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), FFile);
  // Success needs the whole entry written and flushed; a partial write sets FCutShort, and
  // clearerr lets the next attempt proceed despite the stream's sticky error flag.
  if (written == bytes.size() && std::fflush(FFile) == 0) return true;
  if (written > 0) FCutShort = true;
  std::clearerr(FFile);
  return false;
}

// The new entry is tried only after any pending drop note has been written, so entries stay in
// order. While the note keeps failing, every entry is dropped too.
bool TLog::WriteEntry(std::string_view text) {
  std::lock_guard lock(FLock);
  DebugTrace(text);
  const std::string stamp = Clock::FormatStamp(Clock::Now()) + ':';
  // After a disk that filled in mid-entry, the next entry starts a line of its own: a
  // stamp that does not begin a line is no entry to whoever reads the log.
  if (FDroppedInRun > 0 && Append(std::string(FCutShort ? "\r\n" : "") + stamp + std::string(kErrorMark) +
                                  "日志写入失败，丢弃 " + std::to_string(FDroppedInRun) + " 条记录\r\n")) {
    FDroppedInRun = 0;
    FCutShort = false;
  }
  if (FDroppedInRun == 0 && Append(stamp + std::string(text) + "\r\n")) return true;
  const int err = errno;
  // The post-increment is zero only for the first drop of a run, so stderr gets one line per run.
  if (FDroppedInRun++ == 0)
    std::fprintf(stderr, "KestrovShow: cannot write log file %s (%s); entries are dropped until it works again\n",
                 FPath.c_str(), std::strerror(err));
  ++FDropped;
  return false;
}

uint64_t TLog::DroppedCount() const {
  // Locked because WriteEntry changes FDropped while holding the same mutex.
  std::lock_guard lock(FLock);
  return FDropped;
}

// Both marks end in CR LF, so the text starts on the line after the stamp.
bool TLog::WriteError(std::string_view text) {
  std::string entry(kErrorMark);
  entry += text;
  return WriteEntry(entry);
}

bool TLog::WriteHint(std::string_view text) {
  std::string entry(kHintMark);
  entry += text;
  return WriteEntry(entry);
}
