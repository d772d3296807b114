// Entry of the terminal program KestrovShow. No environment is read. A second start with
// --show, --settings or --quit passes that word to the running terminal and ends; any
// other second start ends silently.

#include "AppViews.h"
#include "CommandChannel.h"
#include "CrashReport.h"
#include "DMs.h"
#include "DisplayLoss.h"
#include "FrmMains.h"
#include "FrmTips.h"
#include "MainPictures.h"
#include "KestrovApp.h"
#include "SingleInstance.h"
#include "uAppStatus.h"
#include "uLog.h"

#include <QTimer>

#include <cstdio>
#include <exception>
#include <memory>

int main(int argc, char **argv) {
  // A plain second start ends at once, silently: no window, no file, no log line.
  TSingleInstance instance;
  if (instance.AlreadyRunning()) {
    // Only the running terminal's own user reaches its socket; a failed send ends with 1 so
    // that a script sees the word did not arrive.
    for (int i = 1; i < argc; ++i) {
      if (const auto line = TCommandChannel::LineForSwitch(argv[i]))
        return TCommandChannel::SendCommand(instance.SocketPath(), *line) ? 0 : 1;
    }
    return 0;
  }

  // The live player's native child window beside a web view needs the RHI widget path. The
  // offscreen platform (tests without a display) has no surface for it and would crash.
  if (qgetenv("QT_QPA_PLATFORM") != "offscreen") qputenv("QT_WIDGETS_RHI", "1");
  // One renderer process for all pages: each further one costs about 110 MB, and a small
  // classroom PC holds up to four pages at once (two notices, the live and catalogue pages).
  QByteArray chromiumFlags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (!chromiumFlags.contains("--renderer-process-limit")) {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (chromiumFlags + " --renderer-process-limit=1").trimmed());
  }
  TKestrovApp app(argc, argv);
  QGuiApplication::setApplicationDisplayName(QStringLiteral("校园Vantri终端"));
  QApplication::setWindowIcon(QIcon(MainPictures::AppIcon(QSize(64, 64))));
  // Hidden windows are the normal state of a kiosk; only the quit command ends it.
  QGuiApplication::setQuitOnLastWindowClosed(false);

  const std::filesystem::path folder = QCoreApplication::applicationDirPath().toStdString();
  InstallCrashReport(folder / "Log");

  TCommandChannel commands;
  if (instance.Held()) commands.Listen(instance.SocketPath());
  commands.InstallQuitSignals();

  TDM dm(folder);
  TAppViews views(dm);
  // Without a display nothing can be hidden or stopped on screen: what is left of a quit is
  // the data module's end (settings saved, "退出程序！！" last).
  InstallDisplayLossWatch([&dm] {
    AppStatus().Closing = true;
    dm.DataModuleDestroy();
  });
  // The quit command, SIGTERM and SIGINT take the tray's "关闭" path.
  QObject::connect(&commands, &TCommandChannel::QuitRequested, &app, [&views] {
    if (views.Main()) {
      views.Main()->WMQuitTerminal();
    } else {
      AppStatus().Closing = true; // before the windows exist: the start ends at once
      QCoreApplication::exit(0);
    }
  });
  QObject::connect(&commands, &TCommandChannel::ShowRequested, &app, [&views] {
    if (views.Main()) views.Main()->CoolTrayIcon1Click();
  });
  QObject::connect(&commands, &TCommandChannel::SettingsRequested, &app, [&views] {
    if (views.Main() && !AppStatus().Closing) views.Main()->N3Click();
  });
  QObject::connect(&commands, &TCommandChannel::StopPlayerRequested, &app, [&views](int which) {
    if (views.Main() && !AppStatus().Closing) views.Main()->WMStopPlayer(which);
  });
  QObject::connect(&commands, &TCommandChannel::Refused, &app, [&dm](const QString &reason) {
    if (dm.Log()) dm.Log()->WriteError(reason.toStdString());
  });

  int rc = 0;
  try {
    const bool created = dm.DataModuleCreate(views);
    if (views.Main())
      QObject::connect(views.Main(), &TKestrovMainForm::TerminalEnd, &app, [] { QCoreApplication::exit(0); });
    if (created && !AppStatus().Closing) {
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
