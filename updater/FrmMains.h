#pragma once

#include "UpdateSteps.h"

#include <QWidget>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QTimer;

// The updater's status window (form Form1): it runs the whole update once, about a second
// after it was created, and closes itself when done. Everything here runs on the GUI
// thread; only the transfer runs on a worker thread, which posts its progress back.
class TForm1 : public QWidget {
  Q_OBJECT
public:
  // appPath: the program folder; empty means the folder of the running executable.
  explicit TForm1(const std::filesystem::path &appPath = {}, QWidget *parent = nullptr);
  ~TForm1() override;

  // Tests shorten the time-outs; the program keeps the defaults.
  void SetDownloadLimits(const TDownloadLimits &limits) { FLimits = limits; }

  void SetHintText(const QString &text);
  QString HintText() const;
  QProgressBar *ProgressBar() const { return pbDownload; }
  QTimer *StartTimer() const { return Timer1; }

  void Timer1Timer();
  bool ReadUpdateUrl();
  bool ClearOldFiles();
  bool DownloadPackage();
  bool ExtractPackage();
  void RunInstaller();

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void FormCreate();
  void ShowProgress(uint64_t received, uint64_t expected);

  QLabel *lbHint;
  QProgressBar *pbDownload;
  QTimer *Timer1;
  std::string FUrl;
  std::filesystem::path FAppPath;
  std::filesystem::path FZipFile;
  std::optional<TContentDigest> FInstallerDigest; // of the installer this run unpacked
  TDownloadLimits FLimits;
  bool FWorking = false;
  bool FKeepOpen = false; // after an error box, the window waits for the user
  bool FCloseRequested = false;
  std::atomic<bool> FAbort{false};
};
