// Pure rules of the main window: tool-strip geometry, next monitor, texts.
#include <gtest/gtest.h>

#include "FrameNotifyPages.h"
#include "MainTexts.h"
#include "ToolGeometry.h"

namespace {

// Pins the creation bounds before any layout; lbVer shares btnlogo's top of 24 and sits just past
// its right edge (54+98=152, then 155).
TEST(ToolGeometry, InitialBoundsAreTheDesignedOnes) {
  const TToolGeometry g = InitToolGeometry();
  EXPECT_EQ(g.StripHeight, 100);
  EXPECT_EQ(g.btnlogo, QRect(54, 24, 98, 50));
  EXPECT_EQ(g.lbVer, QRect(155, 24, 38, 50)); // top follows btnlogo
  EXPECT_EQ(g.btnDirectPlay, QRect(277, 23, 100, 32));
  EXPECT_EQ(g.btnPointPlayPage, QRect(438, 21, 97, 32));
  EXPECT_EQ(g.btnNotify, QRect(596, 22, 98, 32));
  EXPECT_EQ(g.btnExit, QRect(770, 21, 106, 32));
  EXPECT_EQ(g.btnLoginState, QRect(992, 32, 27, 27));
  EXPECT_EQ(g.lblLoginState, QRect(1024, 35, 104, 22));
  EXPECT_EQ(g.btnChange, QRect(1174, 42, 26, 25));
  EXPECT_EQ(g.btnSetting, QRect(1260, 40, 25, 25));
}

// firstLeft is the expected left of btnDirectPlay; top is the shared top of the play, notice and
// exit buttons; the other lefts are absolute x positions.
struct LayoutCase {
  const char *name;
  int stripWidth, stripHeight, windowWidth;
  int firstLeft, top, loginLeft, changeLeft, settingLeft;
};

TEST(ToolGeometry, LayoutToolsForTwoMonitorSizes) {
  // In every case loginLeft is windowWidth-260, changeLeft windowWidth-110 and settingLeft
  // windowWidth-50, so the right group is anchored to the window's right edge. Top is
  // (stripHeight-32)/2 truncated, so 101 also gives 34.
  const LayoutCase cases[] = {
      // (1920-665)/2 = 627; T = (100-32)/2 = 34
      {"full HD", 1920, 100, 1920, 627, 34, 1660, 1810, 1870},
      // (1366-665)/2 = 350 (350.5 truncated)
      {"1366 wide, odd remainder truncates", 1366, 100, 1366, 350, 34, 1106, 1256, 1316},
      // a strip narrower than the row: (600-665)/2 = -32 (toward zero, not -33)
      {"narrow strip truncates toward zero", 600, 101, 600, -32, 34, 340, 490, 550},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case lays out a fresh InitToolGeometry, so every expectation is measured from the
    // creation bounds.
    const TToolGeometry g = LayoutTools(InitToolGeometry(), c.stripWidth, c.stripHeight, c.windowWidth);
    EXPECT_EQ(g.btnDirectPlay.topLeft(), QPoint(c.firstLeft, c.top));
    EXPECT_EQ(g.btnPointPlayPage.topLeft(), QPoint(c.firstLeft + 190, c.top));
    EXPECT_EQ(g.btnNotify.topLeft(), QPoint(c.firstLeft + 380, c.top));
    EXPECT_EQ(g.btnExit.topLeft(), QPoint(c.firstLeft + 570, c.top));
    // The label sits 6 below the row top and the small buttons 4 below, with btnLoginState 30 to
    // the label's left.
    EXPECT_EQ(g.lblLoginState.topLeft(), QPoint(c.loginLeft, c.top + 6));
    EXPECT_EQ(g.btnLoginState.topLeft(), QPoint(c.loginLeft - 30, c.top + 4));
    EXPECT_EQ(g.btnChange.topLeft(), QPoint(c.changeLeft, c.top + 4));
    EXPECT_EQ(g.btnSetting.topLeft(), QPoint(c.settingLeft, c.top + 4));
    // Sizes never change, and the logo and version keep their creation bounds.
    EXPECT_EQ(g.btnExit.size(), QSize(106, 32));
    EXPECT_EQ(g.lblLoginState.size(), QSize(104, 22));
    EXPECT_EQ(g.btnlogo, QRect(54, 24, 98, 50));
  }
}

TEST(ToolGeometry, NextMonitor) {
  // The expectations match (index+1) modulo count, empty when count is zero or the result equals
  // index. For example, 0 of 1 gives 0, the same index, so it is empty. A stale 1 of 1 gives 0,
  // which differs from 1, so it is returned.
  struct Case {
    const char *name;
    int index, count;
    std::optional<int> expected;
  } cases[] = {
      {"one monitor: nothing", 0, 1, std::nullopt},
      {"two monitors alternate 0->1", 0, 2, 1},
      {"two monitors alternate 1->0", 1, 2, 0},
      {"three monitors wrap", 2, 3, 0},
      {"unplugged: index taken modulo the new count", 2, 2, 1},
      {"unplugged down to one, stale index moves to 0", 1, 1, 0},
      {"no monitor", 0, 0, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NextMonitor(c.index, c.count), c.expected);
  }
}

TEST(MainTexts, LoginTextCutsToSixUtf16Units) {
  // The user name is cut to six UTF-16 units and followed by two spaces and the suffix. The emoji
  // is a surrogate pair: after "ABCDE" it would take units 6 and 7, so it is dropped whole. After
  // "ABCD" it takes units 5 and 6, so it stays.
  struct Case {
    const char *name;
    std::string user, expected;
  } cases[] = {
      {"longer than 6 is cut", "ABCDEFGH", "ABCDEF  登录成功"},
      {"exactly 6 stays", "ABCDEF", "ABCDEF  登录成功"},
      {"short stays", "T1", "T1  登录成功"},
      {"empty", "", "  登录成功"},
      {"6 Chinese characters stay whole (18 UTF-8 bytes)", "教学楼一层大", "教学楼一层大  登录成功"},
      {"7 Chinese characters: first 6", "教学楼一层大厅", "教学楼一层大  登录成功"},
      {"mixed counts characters, not bytes", "A教B学C楼D", "A教B学C楼  登录成功"},
      {"a surrogate pair cut in half is dropped, not garbled", "ABCDE\xF0\x9F\x98\x80X", "ABCDE  登录成功"},
      {"a surrogate pair inside the limit stays", "ABCD\xF0\x9F\x98\x80X", "ABCD\xF0\x9F\x98\x80  登录成功"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoginStateText(c.user), c.expected);
  }
}

TEST(MainTexts, VersionText) {
  // The expected text is the second and third dot-separated parts joined by a dot; fewer than
  // three parts give an empty string.
  struct Case {
    const char *name;
    std::string fileVersion, expected;
  } cases[] = {
      {"four parts give parts 2 and 3", "1.2.53.3", "2.53"},
      {"three parts", "2.6.0", "6.0"},
      {"two parts: empty", "1.2", ""},
      {"one part: empty", "7", ""},
      {"no version: empty", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VersionTextOf(c.fileVersion), c.expected);
  }
}

TEST(MainTexts, TipsKeepTheirTrailingSpaces) {
  // Comparing as std::string keeps the trailing spaces significant; the first tip has four, the
  // others three.
  EXPECT_EQ(std::string(MainTexts::kNotLiveTask), "当前任务不是直播任务    ");
  EXPECT_EQ(std::string(MainTexts::kNotNotice), "当前任务不是通知   ");
  EXPECT_EQ(std::string(MainTexts::kNotPointTask), "当前任务不是点播任务   ");
}

TEST(NoticeAddress, SizeParameters) {
  // w and h are appended after '?' when the address has no '?' anywhere, else after '&'; sizes are
  // written as plain decimals, zeros included.
  struct Case {
    const char *name;
    std::string url;
    int w, h;
    std::string expected;
  } cases[] = {
      {"no query: question mark", "http://s/n/1", 800, 600, "http://s/n/1?w=800&h=600"},
      {"query: ampersand", "http://s/n?id=3", 800, 600, "http://s/n?id=3&w=800&h=600"},
      {"a ? anywhere counts, even in the fragment", "http://s/n#a?b", 1, 2, "http://s/n#a?b&w=1&h=2"},
      {"before SetPageSize both are 0", "http://s/n", 0, 0, "http://s/n?w=0&h=0"},
      {"plain decimal", "http://s/n", 1920, 1080, "http://s/n?w=1920&h=1080"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NoticeAddress(c.url, c.w, c.h), c.expected);
  }
}

} // namespace
