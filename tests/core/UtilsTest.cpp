/*
 * Tests helpers from uUtils: IPv4 and port text checks against tables of edge cases, reading the
 * version embedded in an executable, and Delay, which must keep the Qt event loop running while it
 * waits.
 */
#include "TempFolder.h"
#include "uUtils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(UtilsTest, IsIPv4) {
  struct Case {
    const char *text;
    bool expected;
  };
  const Case cases[] = {
      {"0.0.0.0", true},       {"255.255.255.255", true}, {"192.168.1.10", true},  {"", false},
      {"1.2.3", false},        {"1.2.3.4.5", false},      {"1.2.3.256", false},    {"a.b.c.d", false},
      {"1.2..4", false},       {"1.2.3.4.", false},       {"-1.2.3.4", false},     {" 1.2.3.4", false},
      {"1.2.3\n4", true},      {"1.2.3\r\n4", true},      {"localhost", false},    {"1.2.3.4x", false},
  };
  // As the table fixes it, a line break between the last two parts is accepted, while a leading
  // space or any trailing character is not.
  for (const Case &c : cases) EXPECT_EQ(IsIPv4(c.text), c.expected) << '"' << c.text << '"';
}

TEST(UtilsTest, IsPort) {
  struct Case {
    const char *text;
    bool expected;
  };
  // The valid range is 1 to 65534. 4294967297 is 2^32 + 1, a value that would wrap to 1 if cut to
  // 32 bits.
  const Case cases[] = {{"1", true},      {"9000", true},  {"65534", true}, {"0", false},
                        {"65535", false}, {"65536", false}, {"-1", false},   {"", false},
                        {"80a", false},   {"4294967297", false}};
  for (const Case &c : cases) EXPECT_EQ(IsPort(c.text), c.expected) << '"' << c.text << '"';
}

TEST(UtilsTest, GetFileVersion) {
  // This test program is built with the project's version embedded.
  EXPECT_EQ(GetFileVersion("/proc/self/exe"), KESTROV_TEST_FILE_VERSION);
  TempFolder dir;
  WriteBytes(dir / "plain.txt", "no version here");
  // The 7-byte ELF start followed by 0xff bytes, a header too damaged to walk.
  WriteBytes(dir / "fake-elf", std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(100, '\xff'));
  EXPECT_EQ(GetFileVersion((dir / "plain.txt").string()), "");
  EXPECT_EQ(GetFileVersion((dir / "fake-elf").string()), "") << "a damaged header must not crash or read garbage";
  EXPECT_EQ(GetFileVersion((dir / "missing").string()), "");
  EXPECT_EQ(GetFileVersion("/bin/true"), "") << "an executable of another vendor has none";
}

TEST(UtilsTest, DelayHandlesEventsAndWaitsAtLeastAsLongAsAsked) {
  int argc = 1;
  char arg0[] = "utils";
  char *argv[] = {arg0, nullptr};
  // QTimer and event handling need an application object in this test.
  QCoreApplication app(argc, argv);
  bool ran = false;
  // A 0 ms single shot is only queued. It runs only if Delay handles pending events.
  QTimer::singleShot(0, &app, [&] { ran = true; });
  Delay(0);
  EXPECT_TRUE(ran) << "pending events are handled even for 0 ms";

  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, &app, [&] { ++ticks; });
  // A 5 ms timer should fire many times during a 60 ms Delay if events keep being handled.
  timer.start(5);
  QElapsedTimer elapsed;
  elapsed.start();
  Delay(60);
  EXPECT_GE(elapsed.elapsed(), 60);
  EXPECT_GT(ticks, 0) << "the user interface stays alive during the wait";
}

} // namespace
