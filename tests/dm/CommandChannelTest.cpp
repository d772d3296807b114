/*
 * Checks the single-instance lock and the local command channel that lets a second start control
 * the running program. TSingleInstance holds a lock file in a folder, and a later instance in the
 * same folder reports AlreadyRunning until the holder is destroyed. CommandLine turns received
 * bytes into at most one TCommand: ForSwitch maps a start switch to a line, Read takes the first
 * line of the received bytes, and Parse accepts only fixed command words. TCommandChannel listens
 * on a socket file, SendCommand writes one line to it, and the channel emits one signal per
 * accepted command or Refused.
 */
#include "LinkFixture.h"

#include "CommandChannel.h"
#include "SingleInstance.h"

#include <QLocalSocket>

#include <sys/stat.h>

using namespace dmtest;

namespace {

TEST(SingleInstance, SecondLockInTheSameFolderReportsRunningAndTheLockDiesWithItsHolder) {
  // The folder is made owner-only first, because the next test shows that IsPrivateFolder refuses
  // a folder that others can enter.
  TProgramFolder folder;
  ::chmod(folder.Path.c_str(), 0700);
  // The first instance takes the lock. The second, built while the first still lives, must find
  // the lock taken and hold nothing.
  auto first = std::make_unique<TSingleInstance>(folder.Path);
  EXPECT_FALSE(first->AlreadyRunning());
  EXPECT_TRUE(first->Held());
  TSingleInstance second(folder.Path);
  EXPECT_TRUE(second.AlreadyRunning());
  EXPECT_FALSE(second.Held());
  // Destroying the holder releases the lock, so the third instance takes it afresh rather than
  // finding a leftover.
  first.reset();
  TSingleInstance third(folder.Path);
  EXPECT_FALSE(third.AlreadyRunning()) << "no stale lock once the holder is gone";
  // Only the file name is checked: it is fixed and does not come from the folder.
  EXPECT_EQ(third.LockPath().filename(), "(BRIX_KestrovShow)Only One Application Instance Run!");
}

TEST(SingleInstance, RuntimeFolderIsPrivate) {
  const auto folder = TSingleInstance::RuntimeFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(TSingleInstance::IsPrivateFolder(folder, ::getuid()));
  // Mode 0755 gives the group and others search rights, so the same user's check must fail.
  TProgramFolder open;
  ::chmod(open.Path.c_str(), 0755);
  EXPECT_FALSE(TSingleInstance::IsPrivateFolder(open.Path, ::getuid())) << "a folder others can enter is refused";
}

TEST(CommandLine, ParsesOnlyTheFixedCommands) {
  using C = TCommand;
  // Lines are matched exactly. A trailing CR is tolerated, but a change of case, a trailing space,
  // a leading "--" or an extra word makes the line unknown. stop-player accepts only 1 or 2.
  struct Case {
    const char *line;
    std::optional<C> expected;
  } cases[] = {
      {"quit", C{C::Quit, 0}},
      {"quit\r", C{C::Quit, 0}},
      {"stop-player 1", C{C::StopPlayer, 1}},
      {"stop-player 2", C{C::StopPlayer, 2}},
      {"stop-player 3", std::nullopt},
      {"show", C{C::Show, 0}},
      {"settings", C{C::Settings, 0}},
      {"show ", std::nullopt},
      {"--show", std::nullopt},
      {"QUIT", std::nullopt},
      {"quit now", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(CommandLine::Parse(c.line), c.expected);
  }
}

TEST(CommandLine, SwitchesOfASecondStartMapToTheirLines) {
  // Only the three lowercase switches map to a line. stop-player has no switch, and a bare word
  // without "--" is no switch.
  struct Case {
    const char *argument;
    std::optional<std::string> line;
  } cases[] = {
      {"--show", "show"},   {"--settings", "settings"}, {"--quit", "quit"},
      {"--SHOW", std::nullopt}, {"show", std::nullopt},   {"--stop-player", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(CommandLine::ForSwitch(c.argument), c.line);
    // Every line a switch sends is one the running terminal takes.
    if (c.line) {
      EXPECT_TRUE(CommandLine::Parse(*c.line));
    }
  }
}

TEST(CommandLine, ReadsTheFirstLineOfAtMostSixtyFourBytes) {
  using R = TCommandRead;
  // A line of kMaxLineBytes bytes is the longest one Read still waits on. For example, 64 'a'
  // without a line end is Incomplete, 64 'a' plus a line end is a complete but unknown line, and
  // 65 bytes are TooLong whether or not a line end or a later command follows.
  const std::string longest(CommandLine::kMaxLineBytes, 'a');
  struct Case {
    const char *name;
    std::string received;
    R::State state;
    std::optional<TCommand> command;
  } cases[] = {
      {"nothing yet", "", R::Incomplete, std::nullopt},
      {"no line end yet", "quit", R::Incomplete, std::nullopt},
      {"a command", "quit\n", R::Known, TCommand{TCommand::Quit, 0}},
      {"CR LF", "stop-player 1\r\n", R::Known, TCommand{TCommand::StopPlayer, 1}},
      {"only the first line counts", "show\nquit\n", R::Known, TCommand{TCommand::Show, 0}},
      {"first line unknown", "hello\nquit\n", R::Unknown, std::nullopt},
      {"empty line", "\n", R::Unknown, std::nullopt},
      {"NUL inside", std::string("quit\0\n", 6), R::Unknown, std::nullopt},
      {"64 bytes, no line end", longest, R::Incomplete, std::nullopt},
      {"64 bytes and a line end", longest + "\n", R::Unknown, std::nullopt},
      {"65 bytes, no line end", longest + "a", R::TooLong, std::nullopt},
      {"65 bytes then a line end", longest + "a\n", R::TooLong, std::nullopt},
      {"a command after 65 bytes", longest + "a\nquit\n", R::TooLong, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const R read = CommandLine::Read(c.received);
    EXPECT_EQ(read.state, c.state);
    EXPECT_EQ(read.command, c.command);
  }
}

// Each test gets a fresh owner-only folder and a channel already listening on cmd.sock inside it.
// A failed Listen stops the test in SetUp.
class CommandChannelTest : public ::testing::Test {
protected:
  void SetUp() override {
    ::chmod(Folder.Path.c_str(), 0700);
    ASSERT_TRUE(Channel.Listen(Socket()));
  }
  std::filesystem::path Socket() const { return Folder.Path / "cmd.sock"; }
  TProgramFolder Folder;
  TCommandChannel Channel;
};

TEST_F(CommandChannelTest, QuitAndStopPlayerFromTheSameUser) {
  int quit = 0;
  std::vector<int> stops;
  // Signals arrive through the event loop, so each send is followed by a WaitFor on what the
  // lambdas record.
  QObject::connect(&Channel, &TCommandChannel::QuitRequested, &Channel, [&] { ++quit; });
  QObject::connect(&Channel, &TCommandChannel::StopPlayerRequested, &Channel, [&](int which) { stops.push_back(which); });
  ASSERT_TRUE(TCommandChannel::SendCommand(Socket(), "stop-player 2"));
  ASSERT_TRUE(WaitFor([&] { return stops.size() == 1; }));
  EXPECT_EQ(stops[0], 2);
  EXPECT_EQ(quit, 0);
  ASSERT_TRUE(TCommandChannel::SendCommand(Socket(), "quit"));
  ASSERT_TRUE(WaitFor([&] { return quit == 1; }));
  // Masking with 077 keeps only the group and other permission bits, and all of them must be clear
  // on the socket file.
  struct stat st {};
  ASSERT_EQ(::stat(Socket().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "only the owner may connect";
}

TEST_F(CommandChannelTest, ShowAndSettingsFromTheSameUser) {
  std::vector<std::string> seen;
  QObject::connect(&Channel, &TCommandChannel::ShowRequested, &Channel, [&] { seen.push_back("show"); });
  QObject::connect(&Channel, &TCommandChannel::SettingsRequested, &Channel, [&] { seen.push_back("settings"); });
  QObject::connect(&Channel, &TCommandChannel::QuitRequested, &Channel, [&] { seen.push_back("quit"); });
  ASSERT_TRUE(TCommandChannel::SendCommand(Socket(), "show"));
  ASSERT_TRUE(WaitFor([&] { return seen.size() == 1; }));
  ASSERT_TRUE(TCommandChannel::SendCommand(Socket(), "settings"));
  ASSERT_TRUE(WaitFor([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"show", "settings"}));
}

TEST_F(CommandChannelTest, UnknownAndOverlongLinesAreRefused) {
  int quit = 0, refused = 0;
  QObject::connect(&Channel, &TCommandChannel::QuitRequested, &Channel, [&] { ++quit; });
  QObject::connect(&Channel, &TCommandChannel::Refused, &Channel, [&] { ++refused; });
  // An unknown line and a 200-byte line each raise Refused once, and neither reaches
  // QuitRequested.
  ASSERT_TRUE(TCommandChannel::SendCommand(Socket(), "rm -rf /"));
  ASSERT_TRUE(WaitFor([&] { return refused == 1; }));
  ASSERT_TRUE(TCommandChannel::SendCommand(Socket(), std::string(200, 'q')));
  ASSERT_TRUE(WaitFor([&] { return refused == 2; }));
  EXPECT_EQ(quit, 0);
}

TEST_F(CommandChannelTest, StaleSocketFileIsReplaced) {
  // A second channel must still listen on the same path even though a socket file already exists
  // there.
  TCommandChannel again;
  EXPECT_TRUE(again.Listen(Socket())) << "the lock holder takes over a file left behind";
}

} // namespace
