/*
 * Tests the updater's steps one at a time against temporary program folders. It covers reading the
 * package URL from Update.ini and clearing leftovers of an earlier run. It also fetches a package
 * with its .sig file, keeping the package only when a trusted key verifies it. Extraction records
 * the digest of a contained installer, and that installer is started only when its current bytes
 * match the digest. The FetchAndInstall fixture gives each test a fixture server over its own
 * served folder, plus a program folder whose trusted keys file holds the fixture's public key.
 */
#include "UpdateSteps.h"

#include "ArchiveBuilder.h"
#include "CodePage.h"
#include "FixtureServer.h"
#include "InstallerMark.h"
#include "Signature.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace ArchiveBuilder;

namespace {

std::string Sign(const std::string &bytes, const TSecretKey &sk) {
  // Returns the raw signature bytes as a string so they can be served as a .sig file.
  TSignature sig = SignDetached({reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()}, sk);
  return std::string(sig.begin(), sig.end());
}

TEST(ReadUpdateUrl, SectionAndKeyInAnyCase) {
  struct Case {
    const char *name;
    std::optional<std::string> ini; // nullopt: no file
    std::string url;
  };
  for (const Case &c : std::vector<Case>{
           {"no file", std::nullopt, ""},
           {"as the terminal writes it", "[update]\r\nurl=http://h/u.zip\r\nversion=2.7\r\n", "http://h/u.zip"},
           {"capitalised", "[Update]\r\nUrl=http://h/a\r\n", "http://h/a"},
           {"empty value", "[update]\r\nurl=\r\n", ""},
           {"other section only", "[other]\r\nurl=http://h/x\r\n", ""},
           {"GBK value", "[update]\r\nurl=http://h/" + Utf8ToGbk("升级") + ".zip\r\n", "http://h/升级.zip"},
       }) {
    SCOPED_TRACE(c.name);
    TempFolder app;
    if (c.ini) WriteBytes(app / "Update.ini", *c.ini);
    // The GBK case writes GBK bytes and expects UTF-8 back, so the URL is converted on reading; a
    // missing file or section gives an empty string.
    EXPECT_EQ(ReadUpdateUrl(app.Path()), c.url);
  }
}

TEST(ClearOldFiles, RemovesLeftoversOfAnEarlierUpdate) {
  TempFolder app;
  fs::create_directories(app / "Update" / "a" / "b");
  WriteBytes(app / "Update" / "a" / "b" / "f.txt", "x");
  WriteBytes(app / "Update" / "top.txt", "x");
  // A link inside the folder is removed as a link: what it points at stays.
  fs::create_directories(app / "keep");
  WriteBytes(app / "keep" / "k.txt", "k");
  // The link points at a folder outside Update; removing Update must not reach through it.
  fs::create_directory_symlink(app / "keep", app / "Update" / "link");
  WriteBytes(app / "Updates.zip", "old package");
  WriteBytes(app / InstallerName(), "old installer");
  WriteBytes(app / "Setting.ini", "kept");
  // What a download cut off by a kill leaves; names that merely look alike stay.
  WriteBytes(app / "Updates.zip.Ab3xQ9", "partial");
  WriteBytes(app / "Updates.zip.notes", "kept");
  WriteBytes(app / "Updates.zip.Ab3xQ9x", "kept");

  EXPECT_EQ(ClearOldFiles(app.Path()), std::nullopt);
  EXPECT_FALSE(fs::exists(app / "Updates.zip.Ab3xQ9"));
  EXPECT_TRUE(fs::exists(app / "Updates.zip.notes"));
  EXPECT_TRUE(fs::exists(app / "Updates.zip.Ab3xQ9x"));
  // symlink_status also sees a dangling link, so this proves Update itself is gone, not only what
  // it pointed at.
  EXPECT_FALSE(fs::exists(fs::symlink_status(app / "Update")));
  EXPECT_FALSE(fs::exists(app / "Updates.zip"));
  EXPECT_FALSE(fs::exists(app / InstallerName()));
  EXPECT_EQ(ReadBytes(app / "Setting.ini"), "kept");
  EXPECT_EQ(ReadBytes(app / "keep" / "k.txt"), "k");
  EXPECT_EQ(ClearOldFiles(app.Path()), std::nullopt); // nothing there is fine too
}

TEST(ClearOldFiles, StopsAtTheFirstItemThatStays) {
  TempFolder app;
  // A non-empty folder where the package file belongs cannot be deleted as a file.
  fs::create_directories(app / "Updates.zip" / "inner");
  WriteBytes(app / InstallerName(), "old installer");
  // The return value names the item that could not be removed; nullopt means everything went.
  EXPECT_EQ(ClearOldFiles(app.Path()), app / "Updates.zip");
  // The installer comes after the package in the removal order, so stopping at the package leaves
  // the installer in place.
  EXPECT_TRUE(fs::exists(app / InstallerName())); // not reached
}

class FetchAndInstall : public testing::Test {
protected:
  void SetUp() override {
    MakeKeyPair(FPk, FSk);
    fs::create_directories(FServed);
    fs::create_directories(FApp);
    WriteBytes(FApp / kTrustedKeysName, "# test publisher\n" + ToHex(FPk) + "\n");
    FServer = std::make_unique<FixtureServer>(FServed);
  }
  void Serve(const std::string &name, const std::string &bytes) { WriteBytes(FServed / name, bytes); }
  TFetchResult Fetch(const std::string &name, std::string &detail) {
    // Always downloads to the program folder's package name and verifies with its keys file, so
    // tests steer the outcome through FServed and that file.
    return FetchVerifiedPackage(FServer->Url(name), FApp / kPackageName, FApp / kTrustedKeysName, {}, {},
                                nullptr, detail);
  }

  TempFolder FTmp;
  fs::path FServed = FTmp / "served", FApp = FTmp / "app";
  TPublicKey FPk;
  TSecretKey FSk;
  std::unique_ptr<FixtureServer> FServer;
};

TEST_F(FetchAndInstall, SignatureDecidesWhetherThePackageIsKept) {
  const std::string pkg = Make({{"a.txt", Deflate("abc")}});
  TPublicKey otherPk;
  TSecretKey otherSk;
  MakeKeyPair(otherPk, otherSk);
  struct Case {
    const char *name;
    std::optional<std::string> sig; // nullopt: none served
    std::string keysFile;
    TFetchResult result;
  };
  const std::string trusted = ToHex(FPk) + "\n";
  for (const Case &c : std::vector<Case>{
           {"good signature", Sign(pkg, FSk), trusted, TFetchResult::Ok},
           {"signed by another key", Sign(pkg, otherSk), trusted, TFetchResult::NotVerified},
           {"signature of other bytes", Sign(pkg + "x", FSk), trusted, TFetchResult::NotVerified},
           {"no signature", std::nullopt, trusted, TFetchResult::NotVerified},
           {"oversized signature", Sign(pkg, FSk) + std::string(600, 'x'), trusted, TFetchResult::NotVerified},
           {"no trusted key", Sign(pkg, FSk), "# nobody\n", TFetchResult::NotVerified},
       }) {
    SCOPED_TRACE(c.name);
    // Both files from the previous case are removed so a stale package or signature cannot decide
    // this one.
    fs::remove(FApp / kPackageName);
    fs::remove(FServed / "u.zip.sig");
    Serve("u.zip", pkg);
    if (c.sig) Serve("u.zip.sig", *c.sig);
    WriteBytes(FApp / kTrustedKeysName, c.keysFile);
    std::string detail;
    EXPECT_EQ(Fetch("u.zip", detail), c.result) << detail;
    // The package stays in the program folder only for Ok; every rejected signature must leave no
    // package behind.
    EXPECT_EQ(fs::exists(FApp / kPackageName), c.result == TFetchResult::Ok);
  }
  std::string detail;
  // A missing package is a download failure, kept distinct from NotVerified.
  EXPECT_EQ(Fetch("missing.zip", detail), TFetchResult::DownloadFailed);
  EXPECT_FALSE(fs::exists(FApp / kPackageName));
}

// The installer is a shell script as a publisher writes one: it finds its own files from
// $0 and works in the program folder.
TEST_F(FetchAndInstall, VerifiedInstallerFromThisPackageStarts) {
  InstallerMark mark(FTmp / "mark.fifo");
  // $0 and the readme read relative to it show that the installer runs by its full path with the
  // program folder as its working folder: the expected mark is the folder, the script's path and
  // "r".
  const std::string script = mark.Script(" $0 $(cat \"$(dirname \"$0\")/doc/readme.txt\")");
  // The index uses a backslash, yet extraction must place the file at doc/readme.txt.
  const std::string pkg = Make({{InstallerName(), Deflate(script)}, {"doc\\readme.txt", Deflate("r")}});
  Serve("u.zip", pkg);
  Serve("u.zip.sig", Sign(pkg, FSk));
  std::string detail;
  ASSERT_EQ(Fetch("u.zip", detail), TFetchResult::Ok) << detail;
  std::optional<TContentDigest> digest;
  ASSERT_TRUE(ExtractPackageInto(FApp, FApp / kPackageName, digest, detail)) << detail;
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(ReadBytes(FApp / "doc" / "readme.txt"), "r");
  EXPECT_EQ(RunVerifiedInstaller(FApp / InstallerName(), digest), TInstallerStart::Started);
  EXPECT_EQ(mark.Wait(), "started " + FApp.string() + " " + (FApp / InstallerName()).string() + " r");
}

TEST_F(FetchAndInstall, InstallerNotFromThisPackageOrChangedIsRefused) {
  InstallerMark mark(FTmp / "mark.fifo");
  const std::string script = mark.Script();
  const std::string pkg = Make({{InstallerName(), Deflate(script)}});
  WriteBytes(FTmp / "u.zip", pkg);
  std::optional<TContentDigest> digest;
  std::string detail;
  ASSERT_TRUE(ExtractPackageInto(FApp, FTmp / "u.zip", digest, detail)) << detail;
  const fs::path installer = FApp / InstallerName();

  // Without this run's digest, even an untouched installer is refused.
  EXPECT_EQ(RunVerifiedInstaller(installer, std::nullopt), TInstallerStart::Refused); // not this run's
  WriteBytes(installer, script + "# changed\n");
  EXPECT_EQ(RunVerifiedInstaller(installer, digest), TInstallerStart::Refused);
  fs::remove(installer);
  EXPECT_EQ(RunVerifiedInstaller(installer, digest), TInstallerStart::NotPresent);
  WriteBytes(FTmp / "elsewhere", script);
  // The link's target holds the very script the digest was taken from, so only the link itself
  // causes the refusal.
  fs::create_symlink(FTmp / "elsewhere", installer);
  EXPECT_EQ(RunVerifiedInstaller(installer, digest), TInstallerStart::Refused); // links not followed
  EXPECT_FALSE(mark.Written());
}

TEST_F(FetchAndInstall, PackageWithoutInstallerAndBrokenPackage) {
  std::optional<TContentDigest> digest;
  std::string detail;
  WriteBytes(FTmp / "plain.zip", Make({{"a.txt", Deflate("abc")}}));
  EXPECT_TRUE(ExtractPackageInto(FApp, FTmp / "plain.zip", digest, detail));
  // A package without the installer leaves the digest empty.
  EXPECT_FALSE(digest.has_value());
  // An unrecognised archive is no error: the sequence goes on (and finds no installer).
  WriteBytes(FTmp / "other.zip", "PK\x03\x04 not ours");
  // The test expects success for bytes that ArchiveBuilder did not build.
  EXPECT_TRUE(ExtractPackageInto(FApp, FTmp / "other.zip", digest, detail));
  // The second entry's stored bytes are not deflate output, so extraction fails even though the
  // installer entry is sound.
  WriteBytes(FTmp / "broken.zip", Make({{InstallerName(), Deflate("x")}, {"b", "junk"}}));
  EXPECT_FALSE(ExtractPackageInto(FApp, FTmp / "broken.zip", digest, detail));
}

} // namespace
