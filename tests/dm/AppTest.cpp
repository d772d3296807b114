// The application object's catch of escaping exceptions and the crash report.

#include "LinkFixture.h"

#include "CrashReport.h"
#include "DisplayLoss.h"
#include "KestrovApp.h"
#include "uLog.h"

#include <QTimer>

#include <csignal>
#include <stdexcept>
#include <sys/wait.h>

using namespace dmtest;

namespace {

// Throws from its event handler, as a faulty slot would.
class TThrower : public QObject {
public:
  int Handled = 0;

protected:
  // Each event posted to it is counted and then throws. The test posts exactly one.
  void customEvent(QEvent *) override {
    ++Handled;
    throw std::runtime_error("bad input");
  }
};

TEST(KestrovApp, ExceptionFromAHandlerIsLoggedAndTheLoopGoesOn) {
  TProgramFolder folder;
  TFakeViews views;
  folder.WriteSettings("[Svr]\r\nHost=127.0.0.1\r\nPort=1\r\n");
  // The data module is started on the program folder whose log the test reads afterwards.
  TDM dm(folder.Path);
  dm.KeyFolder = folder.Path / "key";
  ASSERT_TRUE(dm.DataModuleCreate(views));

  TThrower thrower;
  thrower.setObjectName(QStringLiteral("thrower"));
  bool after = false;
  QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
  // Queued after the custom event, this runs only if the loop goes on after the throw.
  QTimer::singleShot(0, &thrower, [&] { after = true; });
  ASSERT_TRUE(WaitFor([&] { return after; }));
  EXPECT_EQ(thrower.Handled, 1);
  const std::string log = folder.LogText();
  // 1000 is the value of QEvent::User. The logged line names the object by the name set above.
  EXPECT_NE(log.find("[错误]\r\n未处理的异常: bad input (QObject thrower, event 1000)"), std::string::npos) << log;
}

TEST(CrashReport, FatalSignalWritesAReportWithABacktrace) {
  TProgramFolder folder;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Only the child installs the handler and crashes, so the test process survives to check the
  // exit signal and the report.
  if (child == 0) {
    InstallCrashReport(folder.Path / "Log");
    ::raise(SIGSEGV);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the process still ends by the signal";
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  // The report is named after the crashed process's pid.
  const std::string report = folder.ReadFile(std::filesystem::path("Log") / ("crash-" + std::to_string(child) + ".txt"));
  EXPECT_NE(report.find("signal 11 (SEGV)"), std::string::npos) << report;
  EXPECT_NE(report.find("backtrace:"), std::string::npos);
  EXPECT_NE(report.find("dm_app_tests"), std::string::npos) << "frames name the executable";
}

// Deep enough to overflow any thread stack; the frame's array keeps the compiler from
// turning the recursion into a loop.
[[gnu::noinline]] int Overflow(int depth) {
  if (depth > 100000000) return 0; // never reached: the stack ends long before
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  // Adding frame[0] after the call makes it no tail call, so every level keeps its frame.
  return Overflow(depth + 1) + frame[0];
}

TEST(CrashReport, StackOverflowStillWritesAReportWithABacktrace) {
  TProgramFolder folder;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The overflow leaves no stack for a handler, so a report can appear only if the handler runs
    // elsewhere.
    InstallCrashReport(folder.Path / "Log");
    ::_exit(Overflow(0));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  const std::string report = folder.ReadFile(std::filesystem::path("Log") / ("crash-" + std::to_string(child) + ".txt"));
  EXPECT_NE(report.find("signal 11 (SEGV)"), std::string::npos) << "the handler ran on its own stack";
  EXPECT_NE(report.find("dm_app_tests"), std::string::npos) << "the backtrace has frames: " << report;
}

TEST(DisplayLoss, OnlyTheBrokenConnectionWarningCounts) {
  struct Case {
    const char *message;
    bool loss;
  } cases[] = {
      {"The X11 connection broke (error 1). Did the X11 server die?", true},
      {"The X11 connection broke: I/O error (code 1)", true},
      {"QXcbConnection: XCB error: 3 (BadWindow)", false},
      {"The X11 connection", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message ? c.message : "null");
    // A null message is accepted and reads as no loss.
    EXPECT_EQ(IsDisplayLossMessage(c.message), c.loss);
  }
}

} // namespace

int main(int argc, char **argv) {
  // Runs on the offscreen platform unless one is already set, so no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The application object exists before any test posts events or waits on its loop, and it sees
  // argc and argv before InitGoogleTest does.
  TKestrovApp app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
