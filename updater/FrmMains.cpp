/*
 * Runs the updater's window: the constructor builds a fixed, dark window with a hint label and a
 * hidden progress bar, and FormCreate starts a repeating one-second timer whose first tick runs
 * the update steps once, in order: read the URL, clear old files, download and verify the package,
 * extract it, start the installer. Each step returns false to stop the chain. Only the download
 * runs off the GUI thread, on a worker that posts thinned-out progress back while a local event
 * loop keeps the window painting. FWorking, FCloseRequested and FAbort link closeEvent, the steps
 * and the worker, so a close during the download ends the transfer first and the window
 * afterwards.
 */
#include "FrmMains.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

#include <iostream>
#include <thread>

namespace fs = std::filesystem;

namespace {

void Trace(const std::string &text) { std::cerr << "PlovanUpdateDownload: " << text << std::endl; }

QString Native(const fs::path &p) { return QString::fromStdString(p.string()); }

} // namespace

TForm1::TForm1(const fs::path &appPath, QWidget *parent)
    : QWidget(parent), lbHint(new QLabel(this)), pbDownload(new QProgressBar(this)),
      Timer1(new QTimer(this)) {
  setObjectName("Form1");
  setWindowTitle(QStringLiteral("Vantri客户端升级下载"));
  setFixedSize(444, 159);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(56, 56, 56));
  pal.setColor(QPalette::WindowText, QColor(239, 239, 239));
  setPalette(pal);

  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(14);
  lbHint->setFont(font);
  lbHint->move(40, 32);
  lbHint->setPalette(pal);
  pbDownload->setGeometry(40, 80, 364, 18);
  // The bar counts in permille (0 to 1000), which ShowProgress and the worker's thinning both
  // assume.
  pbDownload->setRange(0, 1000);
  pbDownload->setTextVisible(false);
  pbDownload->hide();

  Timer1->setSingleShot(false);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);

  // An empty appPath falls back to the executable's folder, so FZipFile, the ini file and the key
  // file are all looked up there.
  FAppPath = appPath.empty() ? fs::path(QCoreApplication::applicationDirPath().toStdString()) : appPath;
  FormCreate();
}

TForm1::~TForm1() { FAbort = true; }

void TForm1::FormCreate() {
  SetHintText(QStringLiteral("Vantri发布系统客户端正在升级中......"));
  FZipFile = FAppPath / kPackageName;
  // Puts the window in the top right corner of its screen.
  if (QScreen *s = screen()) move(s->geometry().width() - width(), 0);
  Timer1->start();
}

void TForm1::SetHintText(const QString &text) {
  lbHint->setText(text);
  lbHint->adjustSize();
}

QString TForm1::HintText() const { return lbHint->text(); }

void TForm1::closeEvent(QCloseEvent *event) {
  // Outside the steps a close goes through at once; during them the event is ignored and
  // Timer1Timer calls close() itself after the steps unwind.
  if (!FWorking) {
    event->accept();
    return;
  }
  // A running download is told to end; the steps then unwind and the window closes.
  FCloseRequested = true;
  FAbort = true;
  event->ignore();
}

void TForm1::Timer1Timer() {
  // The timer repeats and DownloadPackage runs a nested event loop, so without this stop the next
  // tick would start the steps a second time during the download.
  Timer1->stop();
  FWorking = true;
  // A close asked for during the download stops there: nothing is unpacked or started.
  bool done = ReadUpdateUrl() && ClearOldFiles() && DownloadPackage() && !FCloseRequested && ExtractPackage();
  if (done) RunInstaller();
  FWorking = false;
  // After the write-error box (FKeepOpen) the window waits for the user, unless a close was
  // already asked for.
  if (!FKeepOpen || FCloseRequested) close();
}

bool TForm1::ReadUpdateUrl() {
  FUrl = ::ReadUpdateUrl(FAppPath);
  return !FUrl.empty();
}

bool TForm1::ClearOldFiles() {
  if (std::optional<fs::path> stuck = ::ClearOldFiles(FAppPath)) {
    SetHintText(QStringLiteral("无法删除 ") + Native(*stuck));
    return false;
  }
  return true;
}

void TForm1::ShowProgress(uint64_t received, uint64_t expected) {
  if (expected == 0) {
    pbDownload->setRange(0, 0); // length unknown: a busy bar
    return;
  }
  pbDownload->setRange(0, 1000);
  // For example, 3 MB of 12 MB gives 250; min clamps a count past expected to a full bar of 1000.
  pbDownload->setValue(static_cast<int>(std::min<uint64_t>(received, expected) * 1000 / expected));
}

bool TForm1::DownloadPackage() {
  pbDownload->setRange(0, 1000);
  pbDownload->setValue(0);
  pbDownload->show();
  TFetchResult result = TFetchResult::DownloadFailed;
  std::string detail;
  QEventLoop loop;
  // libcurl blocks the worker; the GUI thread keeps painting in the loop below and
  // receives progress as queued calls. The worker touches no widget.
  std::thread worker([&] {
    int lastPermille = -1;
    uint64_t lastUnknown = 0;
    auto progress = [&](uint64_t received, uint64_t expected) {
      // -2 marks the unknown length. With a known length a post goes out only when the permille
      // changes, so at most about a thousand; with an unknown one, on the first such call and then
      // after every further 64 KiB.
      int permille = expected ? static_cast<int>(std::min(received, expected) * 1000 / expected) : -2;
      if (expected ? permille == lastPermille : received - lastUnknown < 65536 && lastPermille == -2) return;
      lastPermille = permille;
      lastUnknown = received;
      QMetaObject::invokeMethod(this, [this, received, expected] { ShowProgress(received, expected); },
                                Qt::QueuedConnection);
    };
    result = FetchVerifiedPackage(FUrl, FZipFile, FAppPath / kTrustedKeysName, FLimits, progress, &FAbort,
                                  detail);
    // Queued, so even when the worker ends before loop.exec() starts, the quit waits in the event
    // queue and still ends the loop.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  switch (result) {
  case TFetchResult::Ok:
    return true;
  case TFetchResult::NotVerified:
    Trace("package refused: " + detail);
    SetHintText(QStringLiteral("升级包校验失败"));
    return false;
  case TFetchResult::WriteFailed:
    // The one failure the user is told about in a box; the window then stays open.
    Trace("package not written: " + detail);
    FKeepOpen = true;
    QMessageBox::critical(this, windowTitle(), QString::fromStdString(detail));
    return false;
  case TFetchResult::DownloadFailed:
    break;
  }
  // DownloadFailed ends here, and so would any value the switch does not return for.
  Trace("download failed: " + detail);
  SetHintText(QStringLiteral("升级包下载失败"));
  return false;
}

bool TForm1::ExtractPackage() {
  std::string detail;
  // FInstallerDigest is filled here and checked by RunInstaller before anything starts.
  bool ok = ExtractPackageInto(FAppPath, FZipFile, FInstallerDigest, detail);
  if (!ok) Trace("extraction failed: " + detail);
  return ok;
}

void TForm1::RunInstaller() {
  const fs::path installer = FAppPath / InstallerName();
  switch (RunVerifiedInstaller(installer, FInstallerDigest)) {
  case TInstallerStart::Started:
    Trace("installer started");
    break;
  case TInstallerStart::Refused:
    Trace("installer refused: not the one this package brought");
    break;
  // The package brought no installer: nothing to start and nothing traced.
  case TInstallerStart::NotPresent:
    break;
  }
}
