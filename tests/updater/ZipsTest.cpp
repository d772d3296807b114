/*
 * Tests the updater's archive extraction by building archives with ArchiveBuilder: a header, a
 * 32-bit index length from Le32, index lines of "path|size", then the stored zlib streams. Each
 * case writes the archive into a fresh TempFolder, runs ExtractArchive into a target folder, and
 * compares both the return value (or a thrown EZipError) and the complete file tree afterwards.
 * Tree is the shared check: it captures every file and link, so stray temporaries or writes beside
 * the target fail the comparison. Further tests cover a missing archive, target suffixes, the
 * per-file digest callback, links already present, kept file modes, and the helpers
 * DecompressToFile, TextBefore/TextAfter and SplitIndexLines.
 */
#include "uZips.h"

#include "ArchiveBuilder.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>

namespace fs = std::filesystem;
using namespace ArchiveBuilder;

namespace {

// zlib stream of "abc", reused as stored content by most cases; hand-written index lines quote its
// size with std::to_string(kAbc.size()).
const std::string kAbc = Deflate("abc");

// Every regular file and link beneath root, by relative path, with its content ("->target"
// for links), so a test sees exactly what exists afterwards, folders aside.
std::map<std::string, std::string> Tree(const fs::path &root) {
  std::map<std::string, std::string> out;
  // The iterator runs with default options, so it does not descend into folder symlinks: a folder
  // link appears as a single "->" entry and its contents stay unlisted.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // Relative paths use the platform separator, so expected keys are written with "/" on POSIX.
    std::string rel = fs::relative(it->path(), root).string();
    // is_symlink is tested before is_regular_file because the latter follows links, and a link to
    // a file would otherwise be recorded with its target's content.
    if (it->is_symlink()) out[rel] = "->" + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file()) out[rel] = ReadBytes(it->path());
  }
  return out;
}

// Appends bytes after a complete zlib stream, so extraction has to notice data beyond the stream's
// end and not just stop at it.
std::string WithStreamTail(std::string stream, const std::string &tail) { return stream + tail; }

std::string FlipLastByte(std::string s) {
  // In a zlib stream the last four bytes are the Adler-32 check value, so flipping one bit there
  // leaves the deflate data intact but makes the check fail.
  s.back() = char(s.back() ^ 0x01);
  return s;
}

// One table row; the files map uses "/" keys relative to the target folder, and an empty map means
// the target gets no files at all.
struct Case {
  const char *name;
  std::string archive;
  std::optional<int> result; // nullopt: an EZipError is expected
  std::map<std::string, std::string> files; // beneath the target folder afterwards
};

std::vector<Case> Cases() {
  const std::string two = "second";
  // 300000 bytes of a deterministic varied pattern, large enough that both the compressed input
  // and the output span more than one block during extraction.
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 2654435761u) >> 13);
  const std::string bigZ = Deflate(big, 1);
  const std::string gbkFolder = "\xD6\xD0\xCE\xC4";        // 中文
  const std::string gbkFile = "\xCE\xC4\xBC\xFE.txt";      // 文件.txt
  const std::string gbkTrail5C = "\x81\x5C";               // 乗: its second byte is '\'
  // Expected results: a positive value is the number of files written; -1 flags the signature, -2
  // the version, and with both wrong -2 wins; a 4-byte file gives 0 while a whole header with
  // nothing after it throws. "Same path twice" expects a count of 2 with the second content left
  // in place, and the GBK rows check that a trail byte of 0x5C stays part of the name rather than
  // splitting it.
  return {
      {"one file abc", Make({{"a.txt", kAbc}}), 1, {{"a.txt", "abc"}}},
      {"missing folders are created", Make({{"sub\\deep\\b.bin", kAbc}}), 1, {{"sub/deep/b.bin", "abc"}}},
      {"slash separators", Make({{"sub/c.txt", kAbc}}), 1, {{"sub/c.txt", "abc"}}},
      {"break after the last line adds no line", Make("a.txt|" + std::to_string(kAbc.size()) + "\r\n", kAbc), 1, {{"a.txt", "abc"}}},
      {"lone CR and lone LF end lines",
       Make("a|" + std::to_string(kAbc.size()) + "\rb|" + std::to_string(kAbc.size()) + "\nc|" + std::to_string(kAbc.size()), kAbc + kAbc + kAbc),
       3, {{"a", "abc"}, {"b", "abc"}, {"c", "abc"}}},
      {"NUL ends the index early", Make("a.txt|" + std::to_string(kAbc.size()) + std::string(1, '\0') + "junk|x", kAbc), 1, {{"a.txt", "abc"}}},
      {"same path twice, sound", Make({{"a.txt", kAbc}, {"a.txt", Deflate(two)}}), 2, {{"a.txt", two}}},
      {"several blocks in and out", Make({{"big.bin", bigZ}}), 1, {{"big.bin", big}}},
      {"GBK names", Make({{gbkFolder + "\\" + gbkFile, kAbc}}), 1, {{"中文/文件.txt", "abc"}}},
      {"GBK trail byte 0x5C is no separator", Make({{gbkTrail5C + "\\x.txt", kAbc}}), 1, {{"乗/x.txt", "abc"}}},
      {"dot components", Make({{".\\d\\.\\e.txt", kAbc}}), 1, {{"d/e.txt", "abc"}}},
      // Damaged headers: reported by value, nothing written.
      {"signature zsg", Header(1, "zsg") + Le32(1) + "x", -1, {}},
      {"version 2", Header(2) + Le32(1) + "x", -2, {}},
      {"signature and version wrong", Header(2, "zsg") + Le32(1) + "x", -2, {}},
      {"4 bytes", Header().substr(0, 4), 0, {}},
      {"header only", Header(), std::nullopt, {}},
      // Refused paths: earlier files stay, nothing written for the bad line.
      {"dot-dot in the middle", Make({{"a.txt", kAbc}, {"x\\..\\..\\evil.txt", kAbc}}), std::nullopt, {{"a.txt", "abc"}}},
      {"dot-dot with slashes", Make({{"x/../../evil.txt", kAbc}}), std::nullopt, {}},
      {"dot-dot alone", Make({{"..", kAbc}}), std::nullopt, {}},
      {"absolute backslash", Make({{"\\tmp\\evil.txt", kAbc}}), std::nullopt, {}},
      {"absolute slash", Make({{"/tmp/evil.txt", kAbc}}), std::nullopt, {}},
      {"drive path", Make({{"C:\\evil.txt", kAbc}}), std::nullopt, {}},
      {"drive-relative path", Make({{"C:evil.txt", kAbc}}), std::nullopt, {}},
      {"UNC path", Make({{"\\\\server\\share\\evil.txt", kAbc}}), std::nullopt, {}},
      {"empty component", Make({{"a\\\\b.txt", kAbc}}), std::nullopt, {}},
      {"trailing separator", Make({{"a\\", kAbc}}), std::nullopt, {}},
      {"empty path", Make({{"", kAbc}}), std::nullopt, {}},
      // Damaged index.
      {"empty line in the middle", Make("a.txt|" + std::to_string(kAbc.size()) + "\r\n\r\nb.txt|" + std::to_string(kAbc.size()), kAbc + kAbc), std::nullopt, {{"a.txt", "abc"}}},
      {"line without bar", Make("a.txt", kAbc), std::nullopt, {}},
      {"size not a number", Make("a.txt|3x", kAbc), std::nullopt, {}},
      {"stored size 0", Make("a.txt|0", kAbc), std::nullopt, {}},
      {"negative stored size", Make("a.txt|-3", kAbc), std::nullopt, {}},
      {"stored size past the end", Make("a.txt|" + std::to_string(kAbc.size() + 1), kAbc), std::nullopt, {}},
      {"index length 0", Header() + Le32(0) + "a.txt|1", std::nullopt, {}},
      {"negative index length", Header() + Le32(-5) + "a.txt|1", std::nullopt, {}},
      {"index length past the end", Header() + Le32(100) + "a.txt|1", std::nullopt, {}},
      {"index length cut short", Header() + "\x01\x00", std::nullopt, {}},
      // Damaged streams: the file is not put in place.
      {"truncated stream", Make({{"a.txt", kAbc}, {"b.txt", kAbc.substr(0, kAbc.size() - 3)}}), std::nullopt, {{"a.txt", "abc"}}},
      {"corrupted check value", Make({{"a.txt", FlipLastByte(kAbc)}}), std::nullopt, {}},
      {"bytes after the stream's end", Make({{"a.txt", WithStreamTail(kAbc, "XY")}}), std::nullopt, {}},
      {"not a zlib stream", Make({{"a.txt", "plain text"}}), std::nullopt, {}},
      {"raw deflate without zlib header", Make({{"a.txt", kAbc.substr(2)}}), std::nullopt, {}},
  };
}

// Each row gets its own TempFolder, so nothing one case writes can satisfy or spoil another case's
// tree check.
TEST(ExtractArchive, TableOfCases) {
  for (const Case &c : Cases()) {
    SCOPED_TRACE(c.name);
    TempFolder tmp;
    fs::create_directories(tmp / "pkg");
    // The archive sits in pkg beside the target, so the tree check also proves extraction leaves
    // the archive unchanged and writes nothing next to prog.
    fs::path archive = tmp / "pkg" / "Updates.zip";
    WriteBytes(archive, c.archive);
    fs::path target = tmp / "prog";
    std::optional<int> result;
    // EZipError is mapped to nullopt so a single EXPECT_EQ covers both outcomes; any other
    // exception escapes and fails the test.
    try {
      result = ExtractArchive(target.string(), archive.string());
    } catch (const EZipError &e) {
      result.reset();
    }
    EXPECT_EQ(result, c.result);
    // The expected tree starts with the unchanged archive, then adds each expected file under
    // "prog/".
    std::map<std::string, std::string> expected{{"pkg/Updates.zip", c.archive}};
    for (const auto &[path, content] : c.files) expected["prog/" + path] = content;
    EXPECT_EQ(Tree(tmp.Path()), expected); // nothing beside the target, no temporary left
  }
}

// The target folder is never created here; an empty tree shows that a missing archive neither
// creates the target nor leaves any file.
TEST(ExtractArchive, MissingArchiveReturnsZeroAndWritesNothing) {
  TempFolder tmp;
  EXPECT_EQ(ExtractArchive((tmp / "prog").string(), (tmp / "none.zip").string()), 0);
  EXPECT_TRUE(Tree(tmp.Path()).empty());
}

TEST(ExtractArchive, TrailingSeparatorOfTargetMakesNoDifference) {
  // An empty suffix, "/" and "\\" must all resolve to the same target; the folder already exists
  // before extraction.
  for (const char *suffix : {"", "/", "\\"}) {
    SCOPED_TRACE(suffix);
    TempFolder tmp;
    WriteBytes(tmp / "u.zip", Make({{"sub\\a.txt", kAbc}}));
    std::string target = (tmp / "prog").string();
    fs::create_directories(target);
    EXPECT_EQ(ExtractArchive(target + suffix, (tmp / "u.zip").string()), 1);
    EXPECT_EQ(ReadBytes(tmp / "prog" / "sub" / "a.txt"), "abc");
  }
}

// The callback fires once per written file in index order, with the relative path normalised to
// "/" separators.
TEST(ExtractArchive, ReportsDigestOfEachWrittenFile) {
  TempFolder tmp;
  WriteBytes(tmp / "u.zip", Make({{"x\\a.txt", kAbc}, {"b", Deflate("hello")}}));
  std::vector<TExtractedFile> seen;
  ASSERT_EQ(ExtractArchive((tmp / "p").string(), (tmp / "u.zip").string(),
                           [&](const TExtractedFile &f) { seen.push_back(f); }),
            2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].relativePath, fs::path("x/a.txt"));
  EXPECT_EQ(seen[1].relativePath, fs::path("b"));
  TContentDigest want;
  // Reference value: unkeyed crypto_generichash of the inflated bytes "hello", with the output
  // length taken from TContentDigest.
  crypto_generichash(want.data(), want.size(), reinterpret_cast<const unsigned char *>("hello"), 5, nullptr, 0);
  EXPECT_EQ(seen[1].digest, want);
  // a.txt holds "abc", so a differing digest shows that each report hashes its own file's content.
  EXPECT_NE(seen[0].digest, want);
}

// Links placed in the target folder beforehand must not let a package write elsewhere.
TEST(ExtractArchive, LinksAlreadyPresentCannotLeadOutside) {
  // Setup inside prog: a folder symlink and a file symlink both point into outside, and hard.txt
  // is a hard link sharing victim.txt's inode.
  TempFolder tmp;
  fs::create_directories(tmp / "prog");
  fs::create_directories(tmp / "outside");
  WriteBytes(tmp / "outside" / "victim.txt", "precious");
  fs::create_directory_symlink(tmp / "outside", tmp / "prog" / "dirlink");
  fs::create_symlink(tmp / "outside" / "victim.txt", tmp / "prog" / "filelink");
  ASSERT_EQ(::link((tmp / "outside" / "victim.txt").c_str(), (tmp / "prog" / "hard.txt").c_str()), 0);

  struct LinkCase {
    const char *name;
    std::string path;
    bool ok;
  };
  // All three cases run in the same folders one after another; the folder link must cause a throw,
  // while the file and hard link names are accepted but must get new files rather than be written
  // through.
  for (const LinkCase &c : std::vector<LinkCase>{{"through a folder link", "dirlink\\new.txt", false},
                                                  {"onto a file link", "filelink", true},
                                                  {"onto a hard link", "hard.txt", true}}) {
    SCOPED_TRACE(c.name);
    WriteBytes(tmp / "u.zip", Make({{c.path, kAbc}}));
    bool threw = false;
    try {
      ExtractArchive((tmp / "prog").string(), (tmp / "u.zip").string());
    } catch (const EZipError &) {
      threw = true;
    }
    EXPECT_EQ(threw, !c.ok);
    // Checked after every case: victim.txt must still read "precious", whether or not extraction
    // threw.
    EXPECT_EQ(Tree(tmp / "outside"), (std::map<std::string, std::string>{{"victim.txt", "precious"}}));
  }
  // The names inside the folder now hold the package's files, not links.
  EXPECT_EQ(ReadBytes(tmp / "prog" / "filelink"), "abc");
  EXPECT_FALSE(fs::is_symlink(tmp / "prog" / "filelink"));
  // hard.txt reads "abc" while victim.txt still reads "precious", so the name was given a new
  // inode instead of having the shared one overwritten.
  EXPECT_EQ(ReadBytes(tmp / "prog" / "hard.txt"), "abc");
}

// A replaced file keeps its permission bits (0755 here), while a newly created file gets no
// execute bits (mask 0111).
TEST(ExtractArchive, ReplacedFileKeepsItsMode) {
  TempFolder tmp;
  fs::create_directories(tmp / "prog");
  WriteBytes(tmp / "prog" / "tool", "old");
  ::chmod((tmp / "prog" / "tool").c_str(), 0755);
  WriteBytes(tmp / "u.zip", Make({{"tool", kAbc}, {"new.txt", kAbc}}));
  ASSERT_EQ(ExtractArchive((tmp / "prog").string(), (tmp / "u.zip").string()), 2);
  struct stat st{};
  ASSERT_EQ(::stat((tmp / "prog" / "tool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat((tmp / "prog" / "new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u);
}

// DecompressToFile returns the number of bytes written (3), returns -1 for null data, creates
// missing parent folders, and overwrites earlier content; an empty stream gives 0 and an empty
// file.
TEST(DecompressToFile, WritesFileAndCreatesFolders) {
  TempFolder tmp;
  std::vector<unsigned char> data(kAbc.begin(), kAbc.end());
  std::string path = (tmp / "a" / "b" / "c.txt").string();
  EXPECT_EQ(DecompressToFile(path, &data), 3);
  EXPECT_EQ(ReadBytes(path), "abc");
  EXPECT_EQ(DecompressToFile(path, nullptr), -1);
  std::string empty = Deflate("");
  std::vector<unsigned char> emptyData(empty.begin(), empty.end());
  EXPECT_EQ(DecompressToFile(path, &emptyData), 0);
  EXPECT_EQ(ReadBytes(path), "");
}

// Only the first "|" splits a line; without one, both sides come back empty rather than the whole
// line.
TEST(TextBeforeAfter, FirstSeparatorOnly) {
  struct C {
    std::string line, before, after;
  };
  for (const C &c : std::vector<C>{{"a|1", "a", "1"},
                                   {"a|b|2", "a", "b|2"},
                                   {"|5", "", "5"},
                                   {"a|", "a", ""},
                                   {"none", "", ""},
                                   {"", "", ""}}) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(TextBefore(c.line, "|"), c.before);
    EXPECT_EQ(TextAfter(c.line, "|"), c.after);
  }
}

// CRLF counts as a single break, while a lone CR or LF each count as one; a trailing break adds no
// empty line, and NUL ends the text. So "a\n\r" gives {"a", ""} because LF followed by CR is two
// breaks.
TEST(SplitIndexLines, BreaksAndEnd) {
  struct C {
    std::string text;
    std::vector<std::string> lines;
  };
  for (const C &c : std::vector<C>{{"", {}},
                                   {"a", {"a"}},
                                   {"a\r\n", {"a"}},
                                   {"a\r\nb", {"a", "b"}},
                                   {"a\n\nb", {"a", "", "b"}},
                                   {"a\r\rb", {"a", "", "b"}},
                                   {"a\n\r", {"a", ""}},
                                   {"\r\n", {""}},
                                   {std::string("a\0b", 3), {"a"}}}) {
    // PrintToString shows control characters and NUL in the trace, where raw text would hide them.
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(SplitIndexLines(c.text), c.lines);
  }
}

} // namespace
