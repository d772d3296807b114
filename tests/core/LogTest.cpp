/*
 * Tests TLog's entry format and its failure handling against a fake clock. The fixture makes Clock
 * read a field that each test sets, so every stamp is a known local time. Expected entries are
 * written in UTF-8 and compared against the GBK bytes on disk. A cap on the process's file size
 * stands in for a full disk. It shows that failed writes are dropped, counted, reported once on
 * stderr and noted in the log once writing works again. Day-file pruning and the debug trace's
 * format and build switch are covered too.
 */
#include "CodePage.h"
#include "Debugs.h"
#include "TempFolder.h"
#include "Clock.h"
#include "uLog.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <vector>

namespace {

// Builds the time point from local fields through mktime, then adds the milliseconds that time_t
// cannot hold. tm_isdst = -1 lets the C library decide daylight saving, so a log printing local
// time shows the same fields again.
Clock::TimePoint LocalTime(int year, int month, int day, int hour, int min, int sec, int ms) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
}

// Caps the size of every file this process writes, the log's disk "full", until lifted.
class TFileSizeLimit {
public:
  explicit TFileSizeLimit(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN); // a write past the cap fails instead of ending the process
    // If getrlimit fails, FOk stays false and the && below skips setting the cap.
    FOk = ::getrlimit(RLIMIT_FSIZE, &FSaved) == 0;
    rlimit capped = FSaved;
    // Only the soft limit is lowered and the hard limit is left alone, so Lift can raise the soft
    // limit back to the saved value.
    capped.rlim_cur = bytes;
    FOk = FOk && ::setrlimit(RLIMIT_FSIZE, &capped) == 0;
  }
  ~TFileSizeLimit() { Lift(); }
  bool Ok() const { return FOk; }
  // The first call restores the saved limit and the default SIGXFSZ action, and reports whether
  // the limit came back. Later calls, the destructor's included, return true and do nothing. Tests
  // lift the cap before writing again or reading captured output.
  bool Lift() {
    if (FLifted) return true;
    FLifted = true;
    const bool restored = ::setrlimit(RLIMIT_FSIZE, &FSaved) == 0;
    std::signal(SIGXFSZ, SIG_DFL);
    return restored;
  }

private:
  rlimit FSaved{};
  bool FOk = false;
  bool FLifted = false;
};

class LogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // TLog's stamps come from Clock::Now(), which now returns FNow, so a test moves time by
    // assigning FNow. TearDown drops the source before the fixture it captures is destroyed.
    Clock::SetSource([this] { return FNow; });
  }
  void TearDown() override { Clock::SetSource({}); }

  TempFolder FDir;
  // The default stamp, spelled out as 2015-05-03 18:30:05.120 in the expected entries below.
  Clock::TimePoint FNow = LocalTime(2015, 5, 3, 18, 30, 5, 120);
};

TEST_F(LogTest, EntriesByteForByte) {
  struct Case {
    const char *name;
    // A member-function pointer, so one loop covers WriteHint, WriteError and WriteEntry.
    bool (TLog::*write)(std::string_view);
    std::string text;
    std::string expected; // UTF-8 here, GBK on disk
  };
  const Case cases[] = {
      {"hint", &TLog::WriteHint, "退出程序！！", "2015-05-03 18:30:05.120:[提示]\r\n退出程序！！\r\n"},
      {"error", &TLog::WriteError, "ClientSocket1Error10061", "2015-05-03 18:30:05.120:[错误]\r\nClientSocket1Error10061\r\n"},
      {"empty text", &TLog::WriteHint, "", "2015-05-03 18:30:05.120:[提示]\r\n\r\n"},
      {"text with line breaks", &TLog::WriteHint, "a\r\nb", "2015-05-03 18:30:05.120:[提示]\r\na\r\nb\r\n"},
      {"plain entry", &TLog::WriteEntry, "x", "2015-05-03 18:30:05.120:x\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without the folder, because a second TLog on the same file appends, as
    // SecondStartOfTheDayAppends shows.
    std::filesystem::remove_all(FDir / "Log");
    {
      TLog log(FDir / "Log", "2015-05-03.log");
      (log.*c.write)(c.text);
      // Flushed per entry: on disk before the log is closed.
      EXPECT_EQ(ReadBytes(FDir / "Log" / "2015-05-03.log"), Utf8ToGbk(c.expected));
    }
  }
}

TEST_F(LogTest, MillisecondsAndSingleDigitsArePadded) {
  // Month 1, day 2, hour 3, minute 4 and second 5 test the zero padding of single digits, and 7 ms
  // must print as 007.
  FNow = LocalTime(2016, 1, 2, 3, 4, 5, 7);
  TLog log(FDir / "Log", "a.log");
  log.WriteEntry("x");
  EXPECT_EQ(ReadBytes(FDir / "Log" / "a.log"), "2016-01-02 03:04:05.007:x\r\n");
}

TEST_F(LogTest, SecondStartOfTheDayAppends) {
  { TLog(FDir / "Log", "d.log").WriteHint("first"); }
  { TLog(FDir / "Log", "d.log").WriteHint("second"); }
  // Both entries carry the same stamp because the fake clock did not move between them.
  std::string text = GbkToUtf8(ReadBytes(FDir / "Log" / "d.log"));
  EXPECT_EQ(text, "2015-05-03 18:30:05.120:[提示]\r\nfirst\r\n2015-05-03 18:30:05.120:[提示]\r\nsecond\r\n");
}

TEST_F(LogTest, FileIsNamedAfterTheStartDayEvenPastMidnight) {
  // One millisecond before midnight. The file name is taken now, and then 2 ms are added, giving
  // 00:00:00.001 on the next day.
  FNow = LocalTime(2015, 5, 3, 23, 59, 59, 999);
  std::string name = TLog::FileNameFor(Clock::Now());
  EXPECT_EQ(name, "2015-05-03.log");
  TLog log(FDir / "Log", name);
  FNow += std::chrono::milliseconds(2);
  log.WriteHint("after midnight");
  EXPECT_NE(GbkToUtf8(ReadBytes(FDir / "Log" / "2015-05-03.log")).find("2015-05-04 00:00:00.001:[提示]"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(FDir / "Log" / "2015-05-04.log"));
}

TEST_F(LogTest, FolderThatCannotBeCreatedIsNamedInTheError) {
  // A regular file named blocker makes creating blocker/Log fail, and the error text must contain
  // that folder's full path.
  WriteBytes(FDir / "blocker", "a file where the folder should be");
  try {
    TLog log(FDir / "blocker" / "Log", "x.log");
    FAIL() << "expected an error";
  } catch (const std::system_error &e) {
    EXPECT_NE(std::string(e.what()).find((FDir / "blocker" / "Log").string()), std::string::npos) << e.what();
  }
}

// A full disk (here: the file size limit) drops entries instead of stopping the caller;
// the operator learns of the gap from stderr once and from the log when it works again.
TEST_F(LogTest, FailedWritesAreDroppedCountedAndReportedOnce) {
  TLog log(FDir / "Log", "t.log");
  // The limit holds for every file of the process, the captured stderr too: the log is made
  // larger than anything stderr gets here.
  ASSERT_TRUE(log.WriteHint("before " + std::string(8192, 'x')));
  // The cap equals the log's present size, so the very next byte written to it fails.
  TFileSizeLimit full(std::filesystem::file_size(log.FilePath()));
  ASSERT_TRUE(full.Ok());
  testing::internal::CaptureStderr();
  bool written = true;
  EXPECT_NO_THROW(written = log.WriteHint("lost 1"));
  EXPECT_FALSE(written);
  EXPECT_NO_THROW(written = log.WriteError("lost 2"));
  EXPECT_FALSE(written);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(full.Lift());
  // Two dropped entries, yet only one stderr line, and that line names the log file.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find(log.FilePath().string()), std::string::npos) << err;
  EXPECT_EQ(log.DroppedCount(), 2u);

  EXPECT_TRUE(log.WriteHint("after"));
  const std::string text = GbkToUtf8(ReadBytes(log.FilePath()));
  EXPECT_EQ(text.find("lost"), std::string::npos) << text;
  // After the cap is lifted, the next write first records the gap as an error entry with the count
  // 2, between the entries written before and after.
  const auto gap = text.find("[错误]\r\n日志写入失败，丢弃 2 条记录\r\n");
  ASSERT_NE(gap, std::string::npos) << text;
  EXPECT_LT(text.find("before"), gap);
  EXPECT_GT(text.find("after"), gap);
}

// A disk that fills in the middle of an entry leaves part of it in the file: the entry
// written once there is room again still begins a line of its own, stamp first.
TEST_F(LogTest, AnEntryCutShortByAFullDiskDoesNotRunIntoTheNextOne) {
  TLog log(FDir / "Log", "t.log");
  ASSERT_TRUE(log.WriteHint("before " + std::string(8192, 'x')));
  TFileSizeLimit full(std::filesystem::file_size(log.FilePath()) + 40); // the stamp and a little text
  ASSERT_TRUE(full.Ok());
  testing::internal::CaptureStderr();
  // The stamp and the start of the c run fit within the 40 spare bytes, but the rest of the 100
  // c's does not.
  const bool written = log.WriteHint("cut " + std::string(100, 'c'));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(full.Lift());
  EXPECT_FALSE(written);
  ASSERT_TRUE(log.WriteHint("after"));

  const std::string text = GbkToUtf8(ReadBytes(log.FilePath()));
  ASSERT_NE(text.find("cut cc"), std::string::npos) << "the limit cuts the entry, not before it";
  const auto notice = text.find(":[错误]\r\n日志写入失败，丢弃 1 条记录\r\n");
  ASSERT_NE(notice, std::string::npos) << text;
  // Length of a stamp, 23 bytes. The search for the notice matches at the colon after its stamp,
  // so the two bytes before that stamp must be the CR LF that closes the cut entry's line.
  const std::size_t stampBytes = std::string("2015-05-03 08:09:10.011").size();
  ASSERT_GE(notice, stampBytes + 2);
  EXPECT_EQ(text.substr(notice - stampBytes - 2, 2), "\r\n") << text.substr(notice - stampBytes - 40);
}

TEST_F(LogTest, OnlyTheNewestDayFilesAreKept) {
  const std::filesystem::path folder = FDir / "Log";
  std::filesystem::create_directories(folder);
  // Four names match the date pattern. The other three do not, because they are not .log files,
  // have a non-digit day or carry a prefix.
  for (const char *name : {"2015-04-30.log", "2015-05-01.log", "2015-05-02.log", "2015-05-03.log", "notes.txt",
                           "2015-05-0x.log", "crash-2015-05-01.log"})
    WriteBytes(folder / name, "x");
  // Keeping 2 removes the oldest matching days, 04-30 and 05-01, and returns that count. Names
  // that do not match are never touched.
  EXPECT_EQ(TLog::PruneDayFiles(folder, 2), 2);
  std::vector<std::string> left;
  for (const auto &e : std::filesystem::directory_iterator(folder)) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"2015-05-02.log", "2015-05-03.log", "2015-05-0x.log",
                                            "crash-2015-05-01.log", "notes.txt"}));
  // With 0 to keep, 05-02 is removed and 05-03, the fake clock's day, stays, so the count is 1.
  EXPECT_EQ(TLog::PruneDayFiles(folder, 0), 1) << "today's file always stays";
}

TEST(DebugTraceTest, FormatAndBuildSwitch) {
  EXPECT_FALSE(TraceEnabled) << "the shipped program has the trace off";
  Clock::TimePoint t = LocalTime(2015, 5, 3, 8, 9, 10, 11);
  // Only the time of day with milliseconds, a space, then the text unchanged, line break included.
  EXPECT_EQ(FormatDebugTrace(t, "[提示]\r\nx"), "08:09:10.011 [提示]\r\nx");
  testing::internal::CaptureStderr();
  DebugTrace("must not appear");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
