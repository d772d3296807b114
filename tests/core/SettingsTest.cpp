/*
 * Tests LoadSettings and SaveSettings on TIniParams through TIniFile, and TDataProtect's password
 * sealing. Each test gets its own folder holding Setting.ini, a key folder and a log. Load and
 * Save open a fresh TIniFile every time, so each read sees the bytes on disk. The cases cover
 * defaults, full round trips, files written by hand or on Chinese Windows, sealed passwords that
 * do not open, damaged or oversized files, and TIniFile's own read and write rules.
 */
#include "CodePage.h"
#include "DataProtect.h"
#include "IniFile.h"
#include "TempFolder.h"
#include "uIniParams.h"
#include "uLog.h"

#include <gtest/gtest.h>

namespace {

class SettingsTest : public ::testing::Test {
protected:
  TempFolder FDir;
  // Members are built in declaration order, so FDir exists before the paths, the key folder and
  // the log are made from it.
  std::filesystem::path FIni = FDir / "Setting.ini";
  TDataProtect FProtect{FDir / "keys"};
  // Load and Save report problems here, and LogText reads them back as UTF-8.
  TLog FLog{FDir / "Log", "test.log"};

  TIniParams Load() {
    TIniFile file(FIni);
    TIniParams params;
    LoadSettings(file, params, FProtect, &FLog);
    return params;
  }
  void Save(const TIniParams &params) {
    TIniFile file(FIni);
    SaveSettings(file, params, FProtect, &FLog);
  }
  std::string LogText() { return GbkToUtf8(ReadBytes(FLog.FilePath())); }
};

TEST_F(SettingsTest, MissingFileGivesDefaults) {
  TIniParams p = Load();
  EXPECT_EQ(p.Host, "");
  EXPECT_EQ(p.Port, 9000);
  EXPECT_EQ(p.WebPort, 80);
  EXPECT_TRUE(p.AutoHide);
  EXPECT_TRUE(p.LoopPointPlay);
  EXPECT_TRUE(p.IsFirstUse);
  EXPECT_EQ(p.Version, "2.6");
  // The default caption keeps its four trailing spaces.
  EXPECT_EQ(p.AutoHideCaption, "启动后，最小化到托盘    ");
  EXPECT_FALSE(std::filesystem::exists(FIni)) << "reading must not create the file";
}

TEST_F(SettingsTest, RoundTripWritesEveryKeyAndLeavesVersionAlone) {
  struct Case {
    const char *name;
    std::string before; // file content before the save
    std::string version; // expected update/version afterwards ("" = absent)
  };
  const Case cases[] = {
      {"no file", "", ""},
      {"version present", "[update]\r\nversion=3.1\r\n", "3.1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(FIni);
    // In the "no file" case Setting.ini stays removed, so Save has to create it.
    if (!c.before.empty()) WriteBytes(FIni, c.before);
    TIniParams p;
    p.Host = "192.168.1.20";
    p.Port = 9100;
    p.SvrUser = "终端01";
    p.Password = "p@ss word";
    p.AutoHide = false;
    p.LoopPointPlay = false;
    p.WebPort = 8080;
    p.DirectPlay.Url = "rtmp://10.0.0.1/live/a";
    p.DirectPlay.Title = "校园直播";
    p.NotifyPage.Url = "http://10.0.0.1/notice?id=1";
    p.IsFirstUse = false;
    Save(p);

    TIniFile file(FIni);
    // Every key Save writes. update/version is never among them, so it is present afterwards only
    // if it was there before.
    const std::pair<const char *, const char *> keys[] = {
        {"APP", "LoopPointPlay"}, {"Web", "Port"},         {"Svr", "Host"},          {"Svr", "Port"},
        {"Svr", "SvrUser"},       {"Svr", "Password"},     {"DirectPlay", "Url"},    {"DirectPlay", "Title"},
        {"NotifyPage", "Url"},    {"APP", "IsFirstUse"},   {"APP", "AutoHide"}};
    for (auto [section, key] : keys) EXPECT_TRUE(file.ValueExists(section, key)) << section << "/" << key;
    EXPECT_EQ(file.ValueExists("update", "version"), !c.version.empty());
    if (!c.version.empty()) EXPECT_EQ(file.ReadString("update", "version", ""), c.version);

    TIniParams back = Load();
    EXPECT_EQ(back.Host, p.Host);
    EXPECT_EQ(back.Port, p.Port);
    EXPECT_EQ(back.SvrUser, p.SvrUser);
    EXPECT_EQ(back.Password, p.Password);
    EXPECT_EQ(back.AutoHide, p.AutoHide);
    EXPECT_EQ(back.LoopPointPlay, p.LoopPointPlay);
    EXPECT_EQ(back.WebPort, p.WebPort);
    EXPECT_EQ(back.DirectPlay.Url, p.DirectPlay.Url);
    EXPECT_EQ(back.DirectPlay.Title, p.DirectPlay.Title);
    EXPECT_EQ(back.NotifyPage.Url, p.NotifyPage.Url);
    EXPECT_FALSE(back.IsFirstUse);
    // An absent version loads as the default 2.6.
    EXPECT_EQ(back.Version, c.version.empty() ? "2.6" : c.version);

    std::string bytes = ReadBytes(FIni);
    EXPECT_NE(bytes.find(Utf8ToGbk("Title=校园直播") + "\r\n"), std::string::npos) << "texts are GBK, lines CR LF";
    EXPECT_EQ(bytes.find("p@ss word"), std::string::npos) << "password must not be stored in clear";
  }
}

TEST_F(SettingsTest, ReadsAFileWrittenOnAChineseWindowsMachine) {
  // Section and key names in any letter case, LF or CR LF, GBK values, comments.
  WriteBytes(FIni, Utf8ToGbk("; 配置\r\n[svr]\r\nHOST = 10.1.2.3 \r\nport=9001\nsvruser=教学楼一层\r\n"
                             "[DIRECTPLAY]\r\ntitle=\"校园 直播\"\r\n[App]\r\nautohide=0\r\nIsFirstUse=0\r\n"));
  // Expected: the spaces around the HOST value are trimmed, the quotes around the title are
  // removed, 0 reads as false, and sections and keys match whatever their case.
  TIniParams p = Load();
  EXPECT_EQ(p.Host, "10.1.2.3");
  EXPECT_EQ(p.Port, 9001);
  EXPECT_EQ(p.SvrUser, "教学楼一层");
  EXPECT_EQ(p.DirectPlay.Title, "校园 直播");
  EXPECT_FALSE(p.AutoHide);
  EXPECT_FALSE(p.IsFirstUse);
}

TEST_F(SettingsTest, ClearPasswordIsAcceptedThenStoredProtected) {
  // An unsealed password is accepted on load. The save that follows stores it sealed, and it still
  // opens afterwards.
  WriteBytes(FIni, "[Svr]\r\nHost=10.0.0.5\r\nPassword=old-secret\r\n");
  TIniParams p = Load();
  EXPECT_EQ(p.Password, "old-secret");
  Save(p);
  std::string stored = TIniFile(FIni).ReadString("Svr", "Password", "");
  EXPECT_TRUE(TDataProtect::IsProtected(stored)) << stored;
  EXPECT_EQ(ReadBytes(FIni).find("old-secret"), std::string::npos);
  EXPECT_EQ(Load().Password, "old-secret");
}

TEST_F(SettingsTest, ProtectedPasswordThatDoesNotOpenReadsEmptyAndIsLoggedWithoutContent) {
  TIniParams p;
  p.Password = "top-secret";
  Save(p);
  std::string sealed = TIniFile(FIni).ReadString("Svr", "Password", "");
  struct Case {
    const char *name;
    std::string stored;
  };
  std::string flipped = sealed;
  // Changes the third-to-last character to A, or to B when it already is A, so the value differs
  // from what was sealed.
  flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
  const Case cases[] = {
      {"damaged", flipped},
      {"not base64", "enc:v1:%%%"},
      {"another user's key", ""}, // filled below: sealed under a different key folder
  };
  // A second key folder gives a value that FProtect, whose keys are elsewhere, cannot open.
  TDataProtect other(FDir / "other-keys");
  std::string foreign = *other.Protect("top-secret", "Svr", "Password");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string stored = c.stored.empty() ? foreign : c.stored;
    WriteBytes(FIni, "[Svr]\r\nPassword=" + stored + "\r\n");
    // None of the three cases fails the load. The password just reads as empty.
    EXPECT_EQ(Load().Password, "");
  }
  std::string log = LogText();
  EXPECT_NE(log.find("[错误]"), std::string::npos);
  EXPECT_EQ(log.find("top-secret"), std::string::npos);
  // Skips the first 7 characters, the length of the enc:v1: prefix seen in the not-base64 case,
  // and looks for the next 20 in the log.
  EXPECT_EQ(log.find(foreign.substr(7, 20)), std::string::npos) << "the stored value is not logged either";
}

// The key may be gone for a while (a home folder reset at boot): saving other settings
// meanwhile must not wipe the stored password; a new password replaces it.
TEST_F(SettingsTest, PasswordThatDoesNotOpenIsKeptBySavesUntilANewOneIsGiven) {
  TDataProtect other(FDir / "other-keys");
  const std::string foreign = *other.Protect("top-secret", "Svr", "Password");
  WriteBytes(FIni, "[Svr]\r\nHost=10.0.0.7\r\nPassword=" + foreign + "\r\n");
  TIniParams p = Load();
  ASSERT_EQ(p.Password, "");
  p.Port = 9100;
  // Port changes but Password is empty, and the save must write the sealed text back unchanged
  // instead of an empty value.
  Save(p);
  EXPECT_EQ(TIniFile(FIni).ReadString("Svr", "Password", ""), foreign);
  // The kept value still opens with the key that sealed it.
  EXPECT_EQ(other.Unprotect(TIniFile(FIni).ReadString("Svr", "Password", ""), "Svr", "Password").value_or(""),
            "top-secret");
  // A non-empty password replaces the sealed one that did not open.
  p.Password = "new-secret";
  Save(p);
  EXPECT_EQ(Load().Password, "new-secret");
}

TEST_F(SettingsTest, PasswordMovedToAnotherKeyDoesNotOpen) {
  auto sealed = FProtect.Protect("secret", "Svr", "Password");
  ASSERT_TRUE(sealed);
  // The section and key are part of the seal, so the same text does not open under Web/Password.
  EXPECT_FALSE(FProtect.Unprotect(*sealed, "Web", "Password"));
  EXPECT_EQ(FProtect.Unprotect(*sealed, "Svr", "Password").value_or(""), "secret");
}

TEST_F(SettingsTest, KeyFileIsPrivate) {
  ASSERT_TRUE(FProtect.Protect("x", "Svr", "Password"));
  // Masking with perms::all drops the setuid, setgid and sticky bits: the folder must be 0700 and
  // the key file 0600.
  EXPECT_EQ(std::filesystem::status(FDir / "keys").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(std::filesystem::status(FDir / "keys" / "password.key").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(SettingsTest, BadFilesGiveDefaultsAndTheNextSaveWritesACleanFile) {
  struct Case {
    const char *name;
    std::string content;
    int32_t port; // expected Svr/Port
    std::string host;
  };
  const Case cases[] = {
      {"empty", "", 9000, ""},
      {"binary", std::string("\x7f" "ELF\0\0\x01[Svr]\nHost=1.2.3.4\n", 22), 9000, ""},
      {"truncated mid-line", "[Svr]\r\nHost=10.0.0.9\r\nPo", 9000, "10.0.0.9"},
      {"non-numeric port", "[Svr]\r\nPort=nine\r\n", 9000, ""},
      {"port past 32 bits", "[Svr]\r\nPort=99999999999\r\n", 9000, ""},
      {"over-long line", "[Svr]\r\nHost=" + std::string(100000, '9') + "\r\nPort=9005\r\n", 9005, ""},
      {"unterminated section", "[Svr\r\nPort=1\r\n", 9000, ""},
      {"invalid GBK bytes", "[Svr]\r\nSvrUser=\x81\r\nPort=9002\r\n", 9002, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(FIni, c.content);
    TIniParams p = Load();
    EXPECT_EQ(p.Port, c.port);
    EXPECT_EQ(p.Host, c.host);
    EXPECT_EQ(p.Version, "2.6");
    Save(p);
    std::string bytes = ReadBytes(FIni);
    // Whatever was read, the file written back has no NUL byte, is at most 4096 bytes and loads
    // the same port again.
    EXPECT_EQ(bytes.find('\0'), std::string::npos);
    EXPECT_LE(bytes.size(), 4096u);
    EXPECT_EQ(Load().Port, c.port);
  }
}

// One damaged line or an oversized file loses only what is damaged; the damaged file is
// kept beside the new one for a person to look at.
TEST_F(SettingsTest, DamagedFilesAreReadAsFarAsPossibleAndKeptAsBad) {
  const std::string good = "[Svr]\r\nHost=10.0.0.7\r\nPort=9100\r\nSvrUser=T9\r\n";
  struct Case {
    const char *name;
    std::string content;
  };
  const Case cases[] = {
      {"a NUL byte in a comment", good + std::string("; note\0here\r\n", 13) + "[APP]\r\nAutoHide=0\r\n"},
      {"a 4 KiB line", good + "; " + std::string(5000, 'x') + "\r\n[APP]\r\nAutoHide=0\r\n"},
      {"over 1 MiB", good + "[APP]\r\nAutoHide=0\r\n" + std::string(2 << 20, ';')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(FDir / "Setting.ini.bad");
    WriteBytes(FIni, c.content);
    TIniParams p = Load();
    EXPECT_EQ(p.Host, "10.0.0.7");
    EXPECT_EQ(p.Port, 9100);
    EXPECT_EQ(p.SvrUser, "T9");
    EXPECT_FALSE(p.AutoHide);
    Save(p);
    // On the save, the damaged file is kept byte for byte as Setting.ini.bad beside the rewritten
    // file.
    EXPECT_EQ(ReadBytes(FDir / "Setting.ini.bad"), c.content);
    EXPECT_EQ(Load().Host, "10.0.0.7");
    EXPECT_EQ(ReadBytes(FIni).find('\0'), std::string::npos);
  }
  // A clean file is not copied.
  std::filesystem::remove(FDir / "Setting.ini.bad");
  // Loading and saving a file that was written clean must not create a .bad copy.
  Save(Load());
  EXPECT_FALSE(std::filesystem::exists(FDir / "Setting.ini.bad"));
}

TEST(IniFileTest, WritingOneValueKeepsTheRestOfTheFile) {
  TempFolder dir;
  std::string before = "; kept comment\r\n[Other]\r\nx = 1\r\n\r\n[Svr]\r\nHost=a\r\nExtra=keep\r\n\r\n[Tail]\r\ny=2\r\n";
  WriteBytes(dir / "a.ini", before);
  TIniFile file(dir / "a.ini");
  // The lookup is case-insensitive, so this replaces the Host line in place, now spelled HOST. New
  // goes after the last key of [Svr], before its blank line, and [Fresh] is added at the end.
  // Nothing reaches the disk before UpdateFile.
  file.WriteString("svr", "HOST", "b");
  file.WriteString("Svr", "New", "c");
  file.WriteString("Fresh", "k", "v");
  file.UpdateFile();
  EXPECT_EQ(ReadBytes(dir / "a.ini"), "; kept comment\r\n[Other]\r\nx = 1\r\n\r\n[Svr]\r\nHOST=b\r\nExtra=keep\r\nNew=c\r\n"
                                      "\r\n[Tail]\r\ny=2\r\n[Fresh]\r\nk=v\r\n");
}

TEST(IniFileTest, ReadRules) {
  TempFolder dir;
  WriteBytes(dir / "a.ini", "[S]\nb1=1\nb0=0\nb7=-7\nbt=true\nhex=0x10\nsp= 42 \nq='quoted'\nS=first\ns=second\n");
  TIniFile f(dir / "a.ini");
  struct Case {
    const char *key;
    bool boolDefault;
    bool expected;
  };
  // Any nonzero integer is true, -7 included. "true" is not a number, so the default is returned,
  // whichever it is.
  const Case bools[] = {{"b1", false, true}, {"b0", true, false}, {"b7", false, true},
                        {"bt", false, false}, {"bt", true, true}, {"missing", true, true}};
  for (const Case &c : bools) EXPECT_EQ(f.ReadBool("S", c.key, c.boolDefault), c.expected) << c.key;
  // A 0x prefix reads as hex, 0x10 = 16, and spaces around a number are trimmed.
  EXPECT_EQ(f.ReadInteger("S", "hex", 0), 16);
  EXPECT_EQ(f.ReadInteger("S", "sp", 0), 42);
  EXPECT_EQ(f.ReadString("S", "q", ""), "quoted");
  EXPECT_EQ(f.ReadString("s", "s", ""), "first") << "the first of two keys differing in case wins";
}

TEST(IniFileTest, UnwritableFileRaisesAnErrorNamingIt) {
  TempFolder dir;
  // The folder does not exist. WriteString succeeds because nothing is written before UpdateFile,
  // which then throws a system_error naming the file.
  TIniFile file(dir / "missing-folder" / "Setting.ini");
  file.WriteString("Svr", "Host", "x");
  try {
    file.UpdateFile();
    FAIL() << "expected an error";
  } catch (const std::system_error &e) {
    EXPECT_NE(std::string(e.what()).find("Setting.ini"), std::string::npos) << e.what();
  }
}

} // namespace
