/*
 * Tests TDebugForm, the debug window that mirrors entries into a TLog file. Each test gets its own
 * log folder and a fixed clock, so every time line reads 13:14:15. The tests check window setup,
 * what AddLog puts in the pane and the log file, the 500-line limit, the deferred pane update of
 * AddLogEx, and that closing only hides the window.
 */
#include "FrmDebug.h"

#include "CodePage.h"
#include "Clock.h"
#include "uLog.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

class DebugFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The pid and test name keep folders separate across tests and concurrent runs; remove_all
    // clears anything a crashed run left behind.
    FFolder = std::filesystem::temp_directory_path() /
              ("dm-debugform-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(FFolder);
    FLog = std::make_unique<TLog>(FFolder, "debug.log");
    // 13:14:15 local time of some day, so the time line is known.
    std::tm tm{};
    tm.tm_year = 126; tm.tm_mon = 11; tm.tm_mday = 16; tm.tm_hour = 13; tm.tm_min = 14; tm.tm_sec = 15;
    // tm_isdst = -1 lets mktime decide daylight saving, so the local hour stays 13 whatever the
    // season.
    tm.tm_isdst = -1;
    const auto t = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    // Every Clock read returns this fixed point; TearDown restores the default source with an
    // empty function.
    Clock::SetSource([t] { return t; });
    FForm = std::make_unique<TDebugForm>(FLog.get());
  }
  void TearDown() override {
    // The form is destroyed before the log because it holds the raw pointer taken from FLog.get().
    FForm.reset();
    FLog.reset();
    Clock::SetSource({});
    std::filesystem::remove_all(FFolder);
  }
  std::string LogText() const {
    std::ifstream in(FFolder / "debug.log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // The log file is read as GBK and converted, so tests can search it with UTF-8 literals.
    return GbkToUtf8(ss.str());
  }
  static void Fill(QPlainTextEdit *pane, int lines) {
    QStringList list;
    for (int i = 0; i < lines; ++i) list << QStringLiteral("line %1").arg(i);
    // Lines are joined with no trailing break, so the pane's line count equals lines.
    pane->setPlainText(list.join(QLatin1Char('\n')));
  }

  std::filesystem::path FFolder;
  std::unique_ptr<TLog> FLog;
  std::unique_ptr<TDebugForm> FForm;
};

TEST_F(DebugFormTest, WindowLayoutAndPages) {
  EXPECT_EQ(FForm->windowTitle(), QStringLiteral("DebugForm"));
  EXPECT_EQ(FForm->geometry(), QRect(568, 305, 568, 558));
  EXPECT_TRUE(FForm->windowFlags() & Qt::WindowStaysOnTopHint);
  ASSERT_EQ(FForm->PageControl1->count(), 2);
  EXPECT_EQ(FForm->PageControl1->tabText(0), QStringLiteral("简单"));
  EXPECT_EQ(FForm->PageControl1->tabText(1), QStringLiteral("详细"));
  EXPECT_EQ(TDebugForm::Instance(), FForm.get());
  EXPECT_FALSE(FForm->isVisible());
}

TEST_F(DebugFormTest, AddLogAppendsTimeLineAndTextAndWritesHint) {
  FForm->AddLog(QStringLiteral("播放 rtsp://a"));
  EXPECT_EQ(FForm->mmoLog->toPlainText(), QStringLiteral("13:14:15\n播放 rtsp://a"));
  EXPECT_NE(LogText().find("[提示]\r\n播放 rtsp://a\r\n"), std::string::npos);
}

TEST_F(DebugFormTest, PaneIsEmptiedOnlyAboveFiveHundredLines) {
  struct Case {
    const char *name;
    int before;
    // Worked counts: 500 lines plus a time line and the entry give 502; 501 is above the limit, so
    // the pane is emptied first, leaving 2.
    int after; // lines after one single-line entry
  } cases[] = {
      {"exactly 500 lines are kept", 500, 502},
      {"501 lines are emptied first", 501, 2},
      {"499 lines are kept", 499, 501},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fill(FForm->mmoLog, c.before);
    ASSERT_EQ(TDebugForm::PaneLineCount(FForm->mmoLog), c.before);
    FForm->AddLog(QStringLiteral("new"));
    EXPECT_EQ(TDebugForm::PaneLineCount(FForm->mmoLog), c.after);
    EXPECT_TRUE(FForm->mmoLog->toPlainText().endsWith(QStringLiteral("13:14:15\nnew")));
  }
}

TEST_F(DebugFormTest, LineBreaksInsideAnEntryCountTowardsTheLimit) {
  // The CRLFs count as one break each, so three text lines plus the time line give 4.
  FForm->AddLog(QStringLiteral("a\r\nb\r\nc"));
  EXPECT_EQ(TDebugForm::PaneLineCount(FForm->mmoLog), 4);
  // 4 + 497 = 501 lines: the next entry starts a fresh pane.
  FForm->AddLog(QString(QStringLiteral("x\n")).repeated(495) + QStringLiteral("x"));
  EXPECT_EQ(TDebugForm::PaneLineCount(FForm->mmoLog), 501);
  FForm->AddLog(QStringLiteral("z"));
  EXPECT_EQ(FForm->mmoLog->toPlainText(), QStringLiteral("13:14:15\nz"));
}

TEST_F(DebugFormTest, AddLogExAppendsLaterInCallOrderButLogsAtOnce) {
  FForm->AddLogEx(QStringLiteral("first"));
  FForm->AddLogEx(QStringLiteral("second"));
  EXPECT_TRUE(FForm->mmoLogEx->toPlainText().isEmpty()) << "appended before the loop ran";
  const std::string log = LogText();
  EXPECT_LT(log.find("first"), log.find("second"));
  // AddLogEx writes the log file at once but only posts an event for the pane; delivering that
  // event type appends the entries in call order and leaves mmoLog untouched.
  QCoreApplication::sendPostedEvents(FForm.get(), TDebugForm::kAddLogExEvent);
  EXPECT_EQ(FForm->mmoLogEx->toPlainText(), QStringLiteral("13:14:15\nfirst\n13:14:15\nsecond"));
  EXPECT_TRUE(FForm->mmoLog->toPlainText().isEmpty());
}

TEST_F(DebugFormTest, ClosingHidesWithoutClearing) {
  FForm->show();
  FForm->AddLog(QStringLiteral("kept"));
  // close only hides the window, so the pane keeps its text.
  FForm->close();
  EXPECT_FALSE(FForm->isVisible());
  EXPECT_TRUE(FForm->mmoLog->toPlainText().endsWith(QStringLiteral("kept")));
}

} // namespace
