// Entry of the terminal program KestrovShow. No arguments and no environment are read.

#include "DMs.h"
#include "FrmDebug.h"
#include "FrmLogins.h"
#include "FrmMains.h"
#include "FrmTips.h"
#include "uAppStatus.h"
#include "uCommandChannel.h"
#include "uCrashReport.h"
#include "uIniParams.h"
#include "uKestrovApp.h"
#include "uLog.h"
#include "uMainView.h"
#include "uSingleInstance.h"
#include "uViewFactory.h"

#include <QTimer>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

// The delay between the close command and the end of the program, as the tray's "关闭".
constexpr int kCloseDelayMs = 2000;

// The real windows: login window (owned by the data module), main window and debug window
// (owned here, freed before the data module).
class TAppViews final : public TViewFactory {
public:
  std::unique_ptr<TLoginView> CreateLoginView(TDM &dm) override { return std::make_unique<TLoginForm>(dm); }

  TMainView *CreateMainWindows(TDM &dm) override {
    FMain = std::make_unique<TKestrovMainForm>(dm.Params(), *dm.Log(), dm.TaskList(), dm.ProgramFolder());
    FDebug = std::make_unique<TDebugForm>(dm.Log());
    FMain->SetDebugForm(FDebug.get());
    return FMain.get();
  }

  void SetShowMainForm(bool show) override {
    if (FMain) FMain->SetShowMainForm(show);
  }

  TKestrovMainForm *Main() const { return FMain.get(); }

  void FreeWindows() {
    FDebug.reset();
    FMain.reset();
  }

private:
  std::unique_ptr<TKestrovMainForm> FMain;
  std::unique_ptr<TDebugForm> FDebug;
};

// The quit message: the main window's own shutdown when it has one, otherwise the same
// steps here (closing flag, window hidden, live player stopped, end 2 s later).
template <class TForm> void QuitTerminal(TForm *main) {
  if constexpr (requires(TForm &f) { f.WMQuitTerminal(); }) {
    if (main) {
      main->WMQuitTerminal();
      return;
    }
  }
  if (AppStatus().Closing) return;
  AppStatus().Closing = true;
  if (main) {
    if (main->isVisible()) main->hide();
    main->StopLive();
  }
  QTimer::singleShot(kCloseDelayMs, qApp, [] { QCoreApplication::exit(0); });
}

} // namespace

int main(int argc, char **argv) {
  // A second terminal ends at once, silently: no window, no file, no log line.
  TSingleInstance instance;
  if (instance.AlreadyRunning()) return 0;

  // The live player's native child window beside a web view needs the RHI widget path. The
  // offscreen platform (tests without a display) has no surface for it and would crash.
  if (qgetenv("QT_QPA_PLATFORM") != "offscreen") qputenv("QT_WIDGETS_RHI", "1");
  TKestrovApp app(argc, argv);
  QGuiApplication::setApplicationDisplayName(QStringLiteral("校园Vantri终端"));
  // Hidden windows are the normal state of a kiosk; only the quit command ends it.
  QGuiApplication::setQuitOnLastWindowClosed(false);

  const std::filesystem::path folder = QCoreApplication::applicationDirPath().toStdString();
  InstallCrashReport(folder / "Log");

  TCommandChannel commands;
  if (instance.Held()) commands.Listen(instance.SocketPath());
  commands.InstallQuitSignals();

  TDM dm(folder);
  TAppViews views;
  QObject::connect(&commands, &TCommandChannel::QuitRequested, &app, [&views] { QuitTerminal(views.Main()); });
  QObject::connect(&commands, &TCommandChannel::StopPlayerRequested, &app, [&views](int which) {
    if (views.Main() && !AppStatus().Closing) views.Main()->WMStopPlayer(which);
  });
  QObject::connect(&commands, &TCommandChannel::Refused, &app, [&dm](const QString &reason) {
    if (dm.Log()) dm.Log()->WriteError(reason.toStdString());
  });

  int rc = 0;
  try {
    if (dm.DataModuleCreate(views)) {
      if (views.Main() && !views.Main()->ShowMainForm()) views.Main()->hide();
      rc = app.exec();
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "KestrovShow: %s\n", e.what());
    rc = 1;
  }
  views.FreeWindows();
  dm.DataModuleDestroy();
  return rc;
}
