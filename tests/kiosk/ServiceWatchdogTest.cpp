// The service manager's notifications: READY=1 once the event loop runs, WATCHDOG=1 only
// while it turns, and nothing at all outside a unit.

#include "ServiceWatchdog.h"

#include "UniqueHandle.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A stand-in for the service manager's notification socket, as systemd hands it over:
// NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID in the environment.
class TNotifySocket {
public:
  explicit TNotifySocket(uint64_t watchdogUsec) {
    char dir[] = "/tmp/kestrov-notify-XXXXXX";
    Folder = ::mkdtemp(dir);
    Path = Folder + "/notify";
    Fd.Reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", Path.c_str());
    EXPECT_EQ(::bind(Fd.Get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ::setenv("NOTIFY_SOCKET", Path.c_str(), 1);
    if (watchdogUsec) {
      ::setenv("WATCHDOG_USEC", std::to_string(watchdogUsec).c_str(), 1);
      ::setenv("WATCHDOG_PID", std::to_string(::getpid()).c_str(), 1);
    }
  }
  ~TNotifySocket() {
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");
    ::unsetenv("WATCHDOG_PID");
    Fd.Reset();
    std::filesystem::remove_all(Folder);
  }

  // Every datagram waiting now.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    char buf[256];
    ssize_t n;
    while ((n = ::recv(Fd.Get(), buf, sizeof buf, 0)) > 0) out.emplace_back(buf, static_cast<size_t>(n));
    return out;
  }

  // Turns the event loop until `count` datagrams equal to `what` arrived (30 s at most).
  bool RunUntil(const std::string &what, int count, std::vector<std::string> &seen) {
    QElapsedTimer timer;
    timer.start();
    int got = 0;
    while (got < count && timer.elapsed() < 30000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      for (const std::string &d : Take()) {
        seen.push_back(d);
        if (d == what) ++got;
      }
    }
    return got >= count;
  }

  std::string Folder, Path;
  TUniqueFd Fd;
};

TEST(ServiceWatchdog, IntervalFeedsTheWatchdogThreeTimesPerPeriod) {
  struct Case {
    const char *name;
    uint64_t usec;
    int expectedMs;
  } cases[] = {
      {"the unit's 30 s", 30'000'000, 10'000},
      {"a short test period", 300'000, 100},
      {"below a millisecond still ticks", 1'000, 1},
      {"zero reads as the shortest interval", 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WatchdogIntervalMs(c.usec), c.expectedMs);
  }
}

TEST(ServiceWatchdog, ReadyOnceTheLoopRunsThenPingsOnlyWhileItTurns) {
  TNotifySocket manager(300'000);
  TServiceWatchdog watchdog;
  EXPECT_EQ(watchdog.IntervalMs(), 100);
  EXPECT_TRUE(manager.Take().empty()) << "ready before the loop ran";

  std::vector<std::string> seen;
  ASSERT_TRUE(manager.RunUntil("WATCHDOG=1", 2, seen));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "READY=1");

  // A GUI thread that does not come back to its loop (a hang) sends nothing: the pings
  // must not come from a thread of their own, or a hang would never be noticed.
  manager.Take();
  ::usleep(600'000); // six intervals without a turn of the loop
  EXPECT_TRUE(manager.Take().empty());
  seen.clear();
  EXPECT_TRUE(manager.RunUntil("WATCHDOG=1", 1, seen)) << "pings resume with the loop";
}

TEST(ServiceWatchdog, OutsideAUnitNothingIsSent) {
  TNotifySocket manager(0);
  ::unsetenv("NOTIFY_SOCKET");
  {
    TServiceWatchdog watchdog;
    EXPECT_EQ(watchdog.IntervalMs(), 0);
    QCoreApplication::processEvents();
  }
  EXPECT_TRUE(manager.Take().empty());
}

TEST(ServiceWatchdog, UnderAUnitWithoutAWatchdogOnlyReadyAndStopping) {
  TNotifySocket manager(0);
  std::vector<std::string> seen;
  {
    TServiceWatchdog watchdog;
    EXPECT_EQ(watchdog.IntervalMs(), 0);
    ASSERT_TRUE(manager.RunUntil("READY=1", 1, seen));
  }
  for (const std::string &d : manager.Take()) seen.push_back(d);
  EXPECT_EQ(seen, (std::vector<std::string>{"READY=1", "STOPPING=1"}));
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
