// The terminal program itself, started from a temporary program folder: one instance per
// user, and the orderly end on SIGTERM or the quit command.

#include "LinkFixture.h"

#include "CommandChannel.h"
#include "SingleInstance.h"

#include <QProcess>

#include <csignal>

using namespace dmtest;

namespace {

// The terminal without a display; WebEngine as root only without its sandbox (tests set
// this for the child, the program never does).
QProcessEnvironment ChildEnvironment() {
  // Starts from this process's environment, so the child sees the same variables. Offscreen lets
  // it run without a display.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  if (::geteuid() == 0) env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
  return env;
}

class ProgramTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Skips rather than fails, because with the lock held elsewhere the copy started here would
    // end at once.
    if (TSingleInstance(TSingleInstance::RuntimeFolder()).AlreadyRunning())
      GTEST_SKIP() << "another KestrovShow of this user is running; the test needs the instance lock";
    const auto exe = Folder.Path / "KestrovShow";
    // The program is copied into the temporary folder, so the log and Setting.ini the tests read
    // come from this run only.
    std::filesystem::copy_file(KESTROV_SHOW_EXE, exe);
    // Points the terminal at this fixture's server port. SvrUser, Host and AutoHide=0 are looked
    // for again in the file written at the end.
    Folder.WriteSettings("[Svr]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(Server.Port()) +
                         "\r\nSvrUser=t1\r\nPassword=pw\r\n[APP]\r\nAutoHide=0\r\n");
    First.setProgram(QString::fromStdString(exe.string()));
    // The child's output goes straight to the test's own stdout and stderr, so no pipe has to be
    // drained.
    First.setProcessChannelMode(QProcess::ForwardedChannels);
    First.setProcessEnvironment(ChildEnvironment());
    First.start();
    ASSERT_TRUE(First.waitForStarted(10000));
    // Up and running once its login reaches the server.
    ASSERT_TRUE(WaitFor([&] { return Server.Messages().size() >= 1 || First.state() == QProcess::NotRunning; }, 60000));
    // An early exit with code 0 is taken as the single-instance exit and skips. Any other exit
    // code fails.
    ASSERT_FALSE(First.state() == QProcess::NotRunning && First.exitCode() != 0) << "the terminal failed to start";
    if (First.state() == QProcess::NotRunning)
      GTEST_SKIP() << "the terminal ended at once: another KestrovShow of this user holds the instance lock";
    // The second message from the terminal, which comes after the login reply, marks the link as
    // fully up before any test body runs.
    Server.Send(LoginReply(true));
    ASSERT_TRUE(WaitFor([&] { return Server.Messages().size() >= 2; }, 10000));
  }
  void TearDown() override {
    // Tests that already ended the terminal skip this step. Otherwise it is killed, so no copy
    // outlives the test and keeps the instance lock.
    if (First.state() != QProcess::NotRunning) {
      First.kill();
      First.waitForFinished(10000);
    }
  }
  std::string LastLogLines() const {
    const std::string log = Folder.LogText();
    // Keeps the last 200 bytes for failure output, or the whole log if it is shorter. The cut can
    // split a multi-byte character.
    return log.substr(log.size() > 200 ? log.size() - 200 : 0);
  }
  // An orderly end means a normal exit with code 0, a log whose last entry is the exit notice, and
  // a Setting.ini rewritten with every listed key. That includes the password stored under the
  // enc:v1: prefix instead of the plain pw that was written.
  void ExpectOrderlyEnd() {
    ASSERT_TRUE(WaitFor([&] { return First.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(First.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(First.exitCode(), 0);
    const std::string log = Folder.LogText();
    const std::string last = "[提示]\r\n退出程序！！\r\n";
    // Checked first so that the substr start below cannot underflow.
    ASSERT_GE(log.size(), last.size());
    EXPECT_EQ(log.substr(log.size() - last.size()), last) << LastLogLines();
    const std::string ini = GbkToUtf8(Folder.ReadFile("Setting.ini"));
    for (const char *key : {"LoopPointPlay=", "Host=127.0.0.1", "SvrUser=t1", "Password=enc:v1:", "IsFirstUse=",
                            "AutoHide=0", "[DirectPlay]", "[NotifyPage]", "[Web]"})
      EXPECT_NE(ini.find(key), std::string::npos) << key << " missing in\n" << ini;
  }

  TProgramFolder Folder;
  TScriptServer Server;
  QProcess First;
};

TEST_F(ProgramTest, SecondInstanceEndsAtOnceAndSigtermEndsTheFirstInOrder) {
  // Read before the second start, so any log write by the second copy shows up as a difference.
  const std::string logBefore = Folder.LogText();
  QProcess second;
  second.setProgram(First.program());
  second.setProcessEnvironment(ChildEnvironment());
  second.start();
  // The second copy gets no forwarded channels, and it must end on its own within 10 s.
  ASSERT_TRUE(second.waitForFinished(10000)) << "the second copy must end by itself";
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(Folder.LogText(), logBefore) << "the second copy writes nothing";
  EXPECT_EQ(First.state(), QProcess::Running);
  EXPECT_TRUE(Server.ClientOpen()) << "the first keeps its link";
  // Still one connection, so the second copy never reached the server.
  EXPECT_EQ(Server.Connections(), 1u);

  ::kill(static_cast<pid_t>(First.processId()), SIGTERM);
  ExpectOrderlyEnd();
}

TEST_F(ProgramTest, QuitCommandFromTheSameUserEndsTheTerminalInOrder) {
  // The probe is used only for its SocketPath, through which the running terminal takes commands.
  TSingleInstance probe;
  ASSERT_TRUE(TCommandChannel::SendCommand(probe.SocketPath(), "quit"));
  ExpectOrderlyEnd();
}

// A second start with a switch passes its word to the running terminal and ends; the
// running one takes it (--quit: the same orderly end as the tray's "关闭").
TEST_F(ProgramTest, SecondStartWithASwitchPassesItOnAndEnds) {
  // Uses EXPECT rather than ASSERT inside the lambda, so one failing switch does not stop the
  // others from being tried.
  const auto secondStart = [&](const char *argument) {
    QProcess second;
    second.setProgram(First.program());
    second.setArguments({QString::fromLatin1(argument)});
    second.setProcessEnvironment(ChildEnvironment());
    second.start();
    EXPECT_TRUE(second.waitForFinished(10000)) << argument << ": the second copy must end by itself";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    return second.exitCode();
  };
  for (const char *argument : {"--show", "--settings", "--no-such-switch"}) {
    SCOPED_TRACE(argument);
    EXPECT_EQ(secondStart(argument), 0);
    // Settle gives the first terminal time to act on the word before its state is checked.
    Settle();
    EXPECT_EQ(First.state(), QProcess::Running) << "only --quit ends the running terminal";
  }
  EXPECT_EQ(Server.Connections(), 1u) << "no second copy ever reached the server";
  // --quit goes last because it ends the first terminal.
  EXPECT_EQ(secondStart("--quit"), 0);
  ExpectOrderlyEnd();
}

TEST(ProgramFirstStart, SigtermWhileTheLoginWindowWaitsEndsInOrder) {
  if (TSingleInstance(TSingleInstance::RuntimeFolder()).AlreadyRunning())
    GTEST_SKIP() << "another KestrovShow of this user is running; the test needs the instance lock";
  TProgramFolder folder; // no Setting.ini: the first-start path
  const auto exe = folder.Path / "KestrovShow";
  std::filesystem::copy_file(KESTROV_SHOW_EXE, exe);
  QProcess terminal;
  terminal.setProgram(QString::fromStdString(exe.string()));
  terminal.setProcessChannelMode(QProcess::ForwardedChannels);
  terminal.setProcessEnvironment(ChildEnvironment());
  terminal.start();
  ASSERT_TRUE(terminal.waitForStarted(10000));
  // The log exists once the data module runs; the quit signal is routed before that.
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(folder.Path / "Log") || terminal.state() == QProcess::NotRunning; }, 30000));
  ASSERT_FALSE(terminal.state() == QProcess::NotRunning && terminal.exitCode() != 0) << "the terminal failed to start";
  if (terminal.state() == QProcess::NotRunning) GTEST_SKIP() << "another KestrovShow holds the instance lock";
  ::kill(static_cast<pid_t>(terminal.processId()), SIGTERM);
  // SIGTERM is sent while the login window is still waiting, since no server answers this
  // terminal.
  ASSERT_TRUE(WaitFor([&] { return terminal.state() == QProcess::NotRunning; }, 30000));
  EXPECT_EQ(terminal.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(terminal.exitCode(), 0);
  const std::string log = folder.LogText();
  const std::string last = "[提示]\r\n退出程序！！\r\n";
  ASSERT_GE(log.size(), last.size()) << log;
  EXPECT_EQ(log.substr(log.size() - last.size()), last);
  const std::string ini = GbkToUtf8(folder.ReadFile("Setting.ini"));
  // No Setting.ini existed at start, so a [Svr] section after the end shows the settings were
  // written on the way out.
  EXPECT_NE(ini.find("[Svr]"), std::string::npos) << "the settings are written at the end\n" << ini;
}

} // namespace
