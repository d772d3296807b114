// Entry of the terminal program KestrovShow. No arguments and no environment are read.

#include "AppViews.h"
#include "CommandChannel.h"
#include "CrashReport.h"
#include "DMs.h"
#include "FrmMains.h"
#include "FrmTips.h"
#include "KestrovApp.h"
#include "SingleInstance.h"
#include "uAppStatus.h"
#include "uLog.h"

#include <QTimer>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

// The delay between the close command and the end of the program, as the tray's "关闭".
constexpr int kCloseDelayMs = 2000;

// The quit message: closing flag, window hidden, live player stopped, end 2 s later.
void QuitTerminal(TKestrovMainForm *main) {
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
  TAppViews views(dm);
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
