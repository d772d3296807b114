/*
 * Checks the hand-off to the updater. IsNewVersion treats any byte difference as new, and
 * WriteUpdateIni creates or edits the update section of Update.ini in GBK. StartUpdate writes that
 * file before starting the updater executable, which here is a script reporting through an
 * InstallerMark FIFO.
 */
#include "UpdateHandoff.h"

#include "CodePage.h"
#include "ExeNames.h"
#include "IniFile.h"
#include "InstallerMark.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

TEST(IsNewVersion, AnyDifferenceOfTheBytes) {
  struct Case {
    const char *version;
    bool isNew;
  };
  for (const Case &c : std::vector<Case>{{"2.6", false},
                                         {"2.60", true},  // same number, other text
                                         {"2.5", true},   // older counts too
                                         {"", true},
                                         {"2.6 ", true},
                                         {" 2.6", true},
                                         {"V2.6", true}}) {
    SCOPED_TRACE(c.version);
    // The comparison is plain bytes, so leading or trailing spaces, a prefix or an older number
    // all count as new.
    EXPECT_EQ(IsNewVersion(c.version, "2.6"), c.isNew);
  }
  EXPECT_TRUE(IsNewVersion("v1.0", "V1.0")); // letter case counts
}

TEST(WriteUpdateIni, CreatesFileWithUrlThenVersion) {
  TempFolder app;
  WriteUpdateIni(app.Path(), {true, "2.7", "http://h/升级.zip"});
  EXPECT_EQ(ReadBytes(app / "Update.ini"),
            Utf8ToGbk("[update]\r\nurl=http://h/升级.zip\r\nversion=2.7\r\n"));
}

TEST(WriteUpdateIni, KeepsEverythingElse) {
  TempFolder app;
  WriteBytes(app / "Update.ini",
             "; note\r\n[Other]\r\nA=1\r\n[UPDATE]\r\nVersion=1.0\r\nExtra=keep\r\nURL=old\r\n");
  WriteUpdateIni(app.Path(), {true, "", ""}); // empty values are written too
  TIniFile ini(app / "Update.ini");
  EXPECT_EQ(ini.ReadString("Other", "A", "?"), "1");
  EXPECT_EQ(ini.ReadString("update", "extra", "?"), "keep");
  EXPECT_EQ(ini.ReadString("update", "url", "?"), "");
  EXPECT_EQ(ini.ReadString("update", "version", "?"), "");
  EXPECT_NE(ReadBytes(app / "Update.ini").find("; note"), std::string::npos);
}

// A stand-in updater that reports how it was started.
void PlaceFakeUpdater(const fs::path &folder) {
  const fs::path updater = folder / ExeName("PlovanUpdateDownload");
  // $# is the argument count and $(pwd) the working folder, so the mark shows both how the updater
  // was called and where it ran.
  WriteBytes(updater, "#!/bin/sh\necho \"started $# $(pwd)\" > '" + (folder / "mark.fifo").string() + "'\n");
  ::chmod(updater.c_str(), 0755);
}

TEST(StartUpdate, WritesTheFileThenStartsTheUpdaterWithoutArguments) {
  TempFolder app;
  InstallerMark mark(app / "mark.fifo");
  PlaceFakeUpdater(app.Path());
  StartUpdate({true, "2.7", "http://h/u.zip"}, app.Path());
  EXPECT_EQ(mark.Wait(), "started 0 " + fs::current_path().string());
  EXPECT_EQ(TIniFile(app / "Update.ini").ReadString("Update", "Url", ""), "http://h/u.zip");
}

TEST(StartUpdate, MissingUpdaterGoesUnreported) {
  TempFolder app;
  EXPECT_NO_THROW(StartUpdate({true, "2.7", "http://h/u.zip"}, app.Path()));
  EXPECT_FALSE(StartUpdater(app.Path()));
  EXPECT_TRUE(fs::exists(app / "Update.ini"));
}

TEST(StartUpdate, UnwritableFileStopsTheHandOff) {
  TempFolder app;
  // A non-empty folder at the file's name makes writing Update.ini fail, and the test expects it
  // left in place.
  fs::create_directories(app / "Update.ini" / "x"); // cannot be replaced by a file
  EXPECT_THROW(StartUpdate({true, "2.7", "http://h/u.zip"}, app.Path()), std::system_error);
  EXPECT_TRUE(fs::is_directory(app / "Update.ini"));
}

} // namespace
