#include "uUtils.h"

#include "ProcessFixture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <random>

namespace fs = std::filesystem;

namespace {

TEST(MatchesExeName, LatinCaseOnlyAndWholeFileName) {
  struct Case {
    const char *exeName;
    bool match;
  };
  for (const Case &c : std::vector<Case>{
           {"/opt/kestrov/KestrovShow", true},
           {"/opt/kestrov/kestrovshow", true},      // Latin case ignored
           {"/a/b/KESTROVshow", true},
           {"KestrovShow", true},                   // process name without a path
           {"kestrovSHOW", true},
           {"/opt/KestrovShow/other", false},       // only the file-name part counts
           {"/opt/KestrovShow2", false},
           {"/opt/xKestrovShow", false},
           {"KestrovSho", false},                   // a cut-off name is another name
           {"", false},
           {"/opt/KestrovShow/", false},
       }) {
    SCOPED_TRACE(c.exeName);
    EXPECT_EQ(MatchesExeName(c.exeName, "KestrovShow"), c.match);
  }
  // Letters outside a..z keep their case: É is not é.
  EXPECT_FALSE(MatchesExeName("/x/Kestrové", "KESTROVÉ"));
  EXPECT_TRUE(MatchesExeName("/x/Kestrové", "KESTROVé"));
}

TEST(SnapshotProcesses, ReadsExePathOrProcessName) {
  // A process table of our own: a deleted executable, one that is only known by its
  // process name, a kernel thread without either, and entries that are no processes.
  TempFolder proc;
  fs::create_directories(proc / "101");
  fs::create_symlink("/srv/old/KestrovShow (deleted)", proc / "101" / "exe");
  fs::create_directories(proc / "102");
  WriteBytes(proc / "102" / "comm", "KestrovShow\n");
  fs::create_directories(proc / "103");
  fs::create_directories(proc / "self");
  fs::create_directories(proc / "12a");
  WriteBytes(proc / "12a" / "comm", "x\n");
  fs::create_directories(proc / "104");
  fs::create_symlink("/bin/ (deleted)", proc / "104" / "exe");

  std::map<pid_t, std::string> seen;
  for (const TProcessEntry &e : SnapshotProcesses(proc.Path().string())) seen[e.pid] = e.exeName;
  EXPECT_EQ(seen, (std::map<pid_t, std::string>{
                      {101, "/srv/old/KestrovShow"}, {102, "KestrovShow"}, {104, "/bin/"}}));
}

TEST(ProcessExeName, RunningProcessWithDeletedExecutable) {
  TempFolder tmp;
  fs::path copy = tmp / "KestrovShow";
  fs::copy_file(SLEEPER_PATH, copy);
  pid_t pid = Spawn(copy.string());
  ASSERT_GT(pid, 0);
  EXPECT_EQ(ProcessExeName(pid), copy.string());
  fs::remove(copy);
  EXPECT_EQ(ProcessExeName(pid), copy.string());
  EXPECT_EQ(TerminateAndWait(pid), SIGTERM);
}

// EndProcessByName against processes that carry a name nobody else uses, so that the test
// can run beside anything else on the machine.
TEST(EndProcessByName, EndsEveryMatchAndNothingElse) {
  std::random_device rd;
  const std::string name = "kstTest" + std::to_string(rd() % 1000000);
  TempFolder tmp;
  auto copyAs = [&](const std::string &folder, const std::string &file) {
    fs::create_directories(tmp / folder);
    fs::copy_file(SLEEPER_PATH, tmp / folder / file);
    return (tmp / folder / file).string();
  };
  pid_t first = Spawn(copyAs("one", name));
  std::string secondPath = copyAs("two", UpperLatin(name));
  pid_t second = Spawn(secondPath);
  fs::remove(secondPath);
  pid_t other = Spawn(copyAs("three", name + "x"));
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  ASSERT_GT(other, 0);

  EndProcessByName(name);

  EXPECT_EQ(WaitSignal(first), SIGKILL);
  EXPECT_EQ(WaitSignal(second), SIGKILL);
  EXPECT_EQ(TerminateAndWait(other), SIGTERM);
}

// The real program ends every "KestrovShow" it can see: it runs in a PID namespace of its
// own with the processes it is meant to see, never beside other tests' terminals.
TEST(brixCloseKestrov, EndsTerminalsInPrivateProcessTable) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a PID namespace and test users";
  TempFolder scratch;
  std::string cmd = std::string("unshare --pid --fork --mount-proc ") + SCENARIO_PATH + " " +
                    CLOSER_PATH + " " + SLEEPER_PATH + " " + scratch.Path().string() + " 2>&1";
  FILE *out = ::popen(cmd.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string report;
  std::array<char, 256> buf;
  while (size_t n = std::fread(buf.data(), 1, buf.size(), out)) report.append(buf.data(), n);
  int status = ::pclose(out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
  EXPECT_NE(report.find("ok: other user's terminal left running"), std::string::npos) << report;
}

} // namespace
