/*
 * Drives the updater window TForm1 from start to end. Each test points Update.ini at the fixture
 * server and calls Timer1Timer directly instead of waiting for the start timer. It then checks the
 * hint text, whether the window closed, which files remain in the program folder and whether the
 * installer script reported through the FIFO.
 */
#include "FrmMains.h"

#include "ArchiveBuilder.h"
#include "FixtureServer.h"
#include "InstallerMark.h"
#include "Signature.h"
#include "TempFolder.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <set>

namespace fs = std::filesystem;
using namespace ArchiveBuilder;

namespace {

class UpdaterWindow : public testing::Test {
protected:
  void SetUp() override {
    MakeKeyPair(FPk, FSk);
    fs::create_directories(FServed);
    fs::create_directories(FApp);
    WriteBytes(FApp / kTrustedKeysName, ToHex(FPk) + "\n");
    FServer = std::make_unique<FixtureServer>(FServed);
  }
  void ServeSigned(const std::string &name, const std::string &pkg, const TSecretKey &sk) {
    WriteBytes(FServed / name, pkg);
    TSignature sig = SignDetached({reinterpret_cast<const unsigned char *>(pkg.data()), pkg.size()}, sk);
    WriteBytes(FServed / (name + ".sig"), std::string(sig.begin(), sig.end()));
  }
  void PointAt(const std::string &path) {
    WriteBytes(FApp / "Update.ini", "[update]\r\nurl=" + FServer->Url(path) + "\r\nversion=9\r\n");
  }
  std::set<std::string> AppFiles() const {
    std::set<std::string> names;
    for (const auto &e : fs::recursive_directory_iterator(FApp))
      names.insert(fs::relative(e.path(), FApp).string());
    return names;
  }

  TempFolder FTmp;
  fs::path FServed = FTmp / "served", FApp = FTmp / "app";
  TPublicKey FPk;
  TSecretKey FSk;
  std::unique_ptr<FixtureServer> FServer;
};

TEST_F(UpdaterWindow, LooksAsDesigned) {
  TForm1 form(FApp);
  form.show();
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Vantri客户端升级下载"));
  EXPECT_EQ(form.size(), QSize(444, 159));
  EXPECT_EQ(form.palette().color(QPalette::Window), QColor(56, 56, 56));
  auto *hint = form.findChild<QLabel *>();
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->pos(), QPoint(40, 32));
  EXPECT_EQ(hint->font().family(), QStringLiteral("MS Sans Serif"));
  EXPECT_EQ(hint->font().pixelSize(), 14);
  EXPECT_EQ(hint->palette().color(QPalette::WindowText), QColor(239, 239, 239));
  EXPECT_EQ(form.HintText(), QStringLiteral("Vantri发布系统客户端正在升级中......"));
  // The window sits at the top right: x is the screen width minus the 444-pixel width, and y is 0.
  EXPECT_EQ(form.pos(), QPoint(form.screen()->geometry().width() - 444, 0));
  EXPECT_TRUE(form.StartTimer()->isActive());
  EXPECT_EQ(form.StartTimer()->interval(), 1000);
}

TEST_F(UpdaterWindow, WithoutUpdateIniClosesAndTouchesNothing) {
  WriteBytes(FApp / "Updates.zip", "old");
  auto before = AppFiles();
  TForm1 form(FApp);
  form.show();
  // Calling the slot directly runs the start step now; the test then expects the timer stopped, so
  // the step never runs a second time.
  form.Timer1Timer();
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(form.StartTimer()->isActive()); // runs once
  EXPECT_EQ(AppFiles(), before);
}

TEST_F(UpdaterWindow, DownloadsWithProgressUnpacksAndStartsInstaller) {
  InstallerMark mark(FTmp / "mark.fifo");
  std::string bulk(400000, '\0');
  for (size_t i = 0; i < bulk.size(); ++i) bulk[i] = char((i * 2654435761u) >> 11);
  ServeSigned("Updates.zip",
              Make({{InstallerName(), Deflate(mark.Script())}, {"lib\\bulk.bin", Deflate(bulk, 0)}}), FSk);
  PointAt("slow/Updates.zip");
  // An old Update folder with nested content must be gone after the run.
  fs::create_directories(FApp / "Update" / "old" / "deeper");
  TForm1 form(FApp);
  form.show();
  std::vector<int> values;
  QObject::connect(form.ProgressBar(), &QProgressBar::valueChanged, &form, [&](int v) { values.push_back(v); });
  form.Timer1Timer();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(mark.Wait(), "started " + FApp.string());
  EXPECT_EQ(ReadBytes(FApp / "lib" / "bulk.bin"), bulk);
  EXPECT_FALSE(fs::exists(FApp / "Update"));
  ASSERT_FALSE(values.empty());
  // The bar's full value is 1000, reached once the whole package has arrived.
  EXPECT_EQ(values.back(), 1000);
  EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](int v) { return v > 0 && v < 1000; }));
}

TEST_F(UpdaterWindow, FailuresShowTheirHintAndLeaveNoPackage) {
  TPublicKey otherPk;
  TSecretKey otherSk;
  MakeKeyPair(otherPk, otherSk);
  InstallerMark mark(FTmp / "mark.fifo");
  const std::string pkg = Make({{InstallerName(), Deflate(mark.Script())}, {"new.txt", Deflate("n")}});
  ServeSigned("good.zip", pkg, FSk);
  ServeSigned("forged.zip", pkg, otherSk);
  struct Case {
    const char *name;
    std::string path;
    QString hint;
  };
  for (const Case &c : std::vector<Case>{
           {"missing package", "none.zip", QStringLiteral("升级包下载失败")},
           {"redirect", "redirect/good.zip", QStringLiteral("升级包下载失败")},
           {"signed by an untrusted key", "forged.zip", QStringLiteral("升级包校验失败")},
       }) {
    SCOPED_TRACE(c.name);
    // The old package and installer are recreated every round, so each case shows they are cleared
    // even when the run fails.
    WriteBytes(FApp / InstallerName(), "old installer");
    WriteBytes(FApp / "Updates.zip", "old package");
    PointAt(c.path);
    TForm1 form(FApp);
    form.show();
    form.Timer1Timer();
    EXPECT_EQ(form.HintText(), c.hint);
    EXPECT_FALSE(form.isVisible());
    // Only Update.ini and the keys file remain: the failed package is not kept and nothing was
    // extracted.
    EXPECT_EQ(AppFiles(), (std::set<std::string>{"Update.ini", kTrustedKeysName}));
  }
  // No case may reach the point of starting the installer.
  EXPECT_FALSE(mark.Written());
}

// Closing the window while the server holds the download ends the run: the transfer is
// abandoned, nothing is unpacked or started, and the window goes.
TEST_F(UpdaterWindow, CloseDuringADownloadEndsIt) {
  InstallerMark mark(FTmp / "mark.fifo");
  ServeSigned("Updates.zip", Make({{InstallerName(), Deflate(mark.Script())}, {"bulk.bin", Deflate(std::string(300000, 'b'))}}),
              FSk);
  PointAt("stall/Updates.zip");
  TForm1 form(FApp);
  TDownloadLimits patient; // the stall rule alone would wait this long
  // 600 seconds is far beyond the test's runtime, so only the close can end the transfer.
  patient.stallTime_s = 600;
  form.SetDownloadLimits(patient);
  form.show();
  // Half the package arrives, then the server goes silent: the user closes the window.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, &form, [&] {
    // Closing only once the bar has moved ensures the transfer has started before the window goes.
    if (form.ProgressBar()->value() > 0) form.close();
  });
  // The 20 ms check runs while Timer1Timer is still busy with the download.
  watch.start(20);
  form.Timer1Timer();
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(mark.Written());
  EXPECT_EQ(AppFiles(), (std::set<std::string>{"Update.ini", kTrustedKeysName}));
}

TEST_F(UpdaterWindow, LeftoverThatCannotBeRemovedEndsTheRun) {
  fs::create_directories(FApp / "Updates.zip" / "inner"); // a folder cannot be deleted as a file
  PointAt("good.zip");
  TForm1 form(FApp);
  form.show();
  form.Timer1Timer();
  // The hint ends with the full path of the leftover that could not be removed.
  EXPECT_EQ(form.HintText(), QStringLiteral("无法删除 ") + QString::fromStdString((FApp / "Updates.zip").string()));
  EXPECT_FALSE(form.isVisible());
}

} // namespace

int main(int argc, char **argv) {
  // Also when CTest lists the tests, which happens without the test's environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The QApplication must exist before any test creates a TForm1.
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
