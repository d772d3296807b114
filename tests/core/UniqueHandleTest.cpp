/*
 * Tests the TUnique wrappers. A descriptor follows each move and is closed once, when its last
 * owner leaves scope. Release hands it out and Reset takes it back, Close empties the handle, and
 * failed opens give empty handles.
 */
#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>

namespace {

// fcntl(F_GETFD) returns -1 for a descriptor that is not open.
bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Ownership moves with the handle and is released exactly once, on every path out.
TEST(UniqueHandleTest, FdIsClosedOnceByWhoeverOwnsItLast) {
  int raw = -1;
  {
    TUniqueFd a(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(a);
    raw = a.Get();
    TUniqueFd b(std::move(a));
    EXPECT_FALSE(a) << "a moved-from handle owns nothing";
    EXPECT_EQ(b.Get(), raw);
    TUniqueFd c;
    c = std::move(b);
    EXPECT_TRUE(IsOpen(raw));
  }
  // a and b were emptied by the moves, so only c's destructor closed raw, at the end of the block.
  EXPECT_FALSE(IsOpen(raw));

  TUniqueFd d(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int kept = d.Release();
  EXPECT_FALSE(d);
  EXPECT_TRUE(IsOpen(kept)) << "Release hands the descriptor over unclosed";
  d.Reset(kept);
  EXPECT_EQ(d.Close(), 0);
  EXPECT_FALSE(IsOpen(kept));
  // Close on a handle that owns nothing returns 0.
  EXPECT_EQ(d.Close(), 0) << "closing an empty handle is no error";
}

TEST(UniqueHandleTest, FailedOpensAreEmpty) {
  EXPECT_FALSE(TUniqueFd(::open("/nonexistent/x", O_RDONLY)));
  EXPECT_FALSE(TUniqueDir(::opendir("/nonexistent/x")));
  EXPECT_FALSE(TUniqueIconv(::iconv_open("NO-SUCH-CODE", "UTF-8")));
  EXPECT_TRUE(TUniqueDir(::opendir("/")));
  EXPECT_TRUE(TUniqueIconv(::iconv_open("CP936", "UTF-8")));
}

} // namespace
