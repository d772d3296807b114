/*
 * Exercises DownloadToFile and DownloadToMemory against the fixture server, whose URL prefixes
 * select how it serves the single 200000-byte file. Each test checks the result flags and, for
 * file downloads, what is left in the prog folder. Success must leave the finished target, and
 * failure must leave either what was there before or nothing. No partial file may remain beside
 * the target.
 */
#include "Download.h"

#include "FixtureServer.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <vector>

namespace fs = std::filesystem;

namespace {

class DownloadTest : public testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(FServed);
    FPayload.resize(200000);
    // The i>>9 term stops the pattern repeating every 256 bytes: byte 512 is (3584 + 1) mod 256 =
    // 1, where i*7 alone would give 0.
    for (size_t i = 0; i < FPayload.size(); ++i) FPayload[i] = char(i * 7 + (i >> 9));
    WriteBytes(FServed / "pkg.bin", FPayload);
    FServer = std::make_unique<FixtureServer>(FServed);
  }
  // Nothing but the final file may be left in the download folder.
  std::vector<std::string> DownloadFolder() const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(FTmp / "prog")) names.push_back(e.path().filename().string());
    return names;
  }

  TempFolder FTmp;
  fs::path FServed = FTmp / "served";
  std::string FPayload;
  std::unique_ptr<FixtureServer> FServer;
};

TEST_F(DownloadTest, ResultsAndLeftovers) {
  struct Case {
    const char *name;
    std::string url;
    uint64_t maxBytes;
    bool ok;
  };
  // 1 MiB is well above the 200000-byte payload, so the cap only matters in the cases that lower
  // it.
  const uint64_t big = 1 << 20;
  for (const Case &c : std::vector<Case>{
           {"whole file", FServer->Url("pkg.bin"), big, true},
           {"without a length", FServer->Url("chunked/pkg.bin"), big, true},
           {"exactly at the cap", FServer->Url("pkg.bin"), 200000, true},
           {"over the cap, length known", FServer->Url("pkg.bin"), 199999, false},
           {"over the cap, length unknown", FServer->Url("chunked/pkg.bin"), 199999, false},
           {"endless stream stops at the cap", FServer->Url("endless"), big, false},
           {"connection closed mid-body", FServer->Url("truncate/pkg.bin"), big, false},
           {"missing file", FServer->Url("nothing.bin"), big, false},
           {"redirect is not followed", FServer->Url("redirect/pkg.bin"), big, false},
           {"refused connection", "http://127.0.0.1:1/pkg.bin", big, false},
           {"file scheme", "file://" + (FServed / "pkg.bin").string(), big, false},
           {"ftp scheme", "ftp://127.0.0.1:1/pkg.bin", big, false},
       }) {
    SCOPED_TRACE(c.name);
    fs::remove_all(FTmp / "prog");
    fs::create_directories(FTmp / "prog");
    const fs::path target = FTmp / "prog" / "Updates.zip";
    // A previous file at the target shows that a failure keeps it byte for byte and only a success
    // replaces it.
    WriteBytes(target, "old");
    TDownloadLimits limits;
    limits.maxBytes = c.maxBytes;
    TDownloadResult r = DownloadToFile(c.url, target, limits);
    EXPECT_EQ(r.ok, c.ok) << r.error;
    EXPECT_EQ(ReadBytes(target), c.ok ? FPayload : "old");
    // The listing also catches any temporary file a download left beside the target.
    EXPECT_EQ(DownloadFolder(), std::vector<std::string>{"Updates.zip"});
  }
}

TEST_F(DownloadTest, StalledServerEndsWithinStallTime) {
  fs::create_directories(FTmp / "prog");
  TDownloadLimits limits;
  // One second bounds how long the stalled transfer can hold up the test.
  limits.stallTime_s = 1;
  TDownloadResult r = DownloadToFile(FServer->Url("stall/pkg.bin"), FTmp / "prog" / "Updates.zip", limits);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(DownloadFolder().empty());
}

// A server sending 4 bytes a second passes the stall check forever; the average-speed rule
// and the overall deadline each end the transfer.
TEST_F(DownloadTest, TrickleEndsOnAverageSpeedOrDeadline) {
  struct Case {
    const char *name;
    // Each case gives one rule nonzero values and leaves the other rule's fields at zero.
    long averageAfter_s, minAverage_Bps, total_s;
  };
  for (const Case &c : std::vector<Case>{
           {"average below the minimum", 1, 1024, 0},
           {"overall deadline", 0, 0, 2},
       }) {
    SCOPED_TRACE(c.name);
    fs::remove_all(FTmp / "prog");
    fs::create_directories(FTmp / "prog");
    TDownloadLimits limits;
    limits.averageAfter_s = c.averageAfter_s;
    limits.minAverageSpeed_Bps = c.minAverage_Bps;
    limits.totalTime_s = c.total_s;
    TDownloadResult r = DownloadToFile(FServer->Url("trickle/pkg.bin"), FTmp / "prog" / "Updates.zip", limits);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.writeFailed);
    EXPECT_TRUE(DownloadFolder().empty());
  }
}

TEST_F(DownloadTest, RefusedByAcceptLeavesNothing) {
  fs::create_directories(FTmp / "prog");
  bool asked = false;
  TDownloadResult r = DownloadToFile(FServer->Url("pkg.bin"), FTmp / "prog" / "Updates.zip", {}, {},
                                     [&](int fd) {
                                       asked = true;
                                       // The lseek result is evaluated, but the && false makes the
                                       // callback refuse every file, so a complete download is
                                       // rejected at the accept step.
                                       return ::lseek(fd, 0, SEEK_END) == 200000 && false;
                                     });
  EXPECT_TRUE(asked);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.writeFailed);
  EXPECT_TRUE(DownloadFolder().empty());
}

TEST_F(DownloadTest, ProgressRisesToTheWholeLength) {
  fs::create_directories(FTmp / "prog");
  std::vector<std::pair<uint64_t, uint64_t>> seen;
  TDownloadResult r = DownloadToFile(FServer->Url("slow/pkg.bin"), FTmp / "prog" / "Updates.zip", {},
                                     [&](uint64_t got, uint64_t total) { seen.emplace_back(got, total); });
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_FALSE(seen.empty());
  // The last report must carry the whole length in both counts, and the loop below requires the
  // received count never to fall.
  EXPECT_EQ(seen.back(), std::make_pair(uint64_t(200000), uint64_t(200000)));
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].first, seen[i - 1].first);
  // An intermediate value proves that progress was reported during the transfer, not only at its
  // end.
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](auto p) { return p.first > 0 && p.first < 200000; }));
}

TEST_F(DownloadTest, UnwritableTargetIsAWriteFailure) {
  // The parent folder does not exist, so the failure is expected as a write failure rather than a
  // network one.
  TDownloadResult r = DownloadToFile(FServer->Url("pkg.bin"), FTmp / "no-such-folder" / "Updates.zip", {});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.writeFailed);
}

TEST_F(DownloadTest, ToMemoryWithCap) {
  std::string body;
  EXPECT_TRUE(DownloadToMemory(FServer->Url("pkg.bin"), {}, body).ok);
  EXPECT_EQ(body, FPayload);
  TDownloadLimits small;
  small.maxBytes = 512;
  EXPECT_FALSE(DownloadToMemory(FServer->Url("chunked/pkg.bin"), small, body).ok);
  // The earlier successful call left the payload in body, so this also checks that a failed call
  // empties it.
  EXPECT_TRUE(body.empty());
}

} // namespace
