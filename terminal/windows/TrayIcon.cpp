#include "TrayIcon.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

TTrayIcon::TTrayIcon(const QIcon &icon, const QString &hint, QObject *parent) : QObject(parent) {
  // The menu has no parent widget (the icon is not a widget); this object frees it.
  pmTrayIcon = new QMenu;
  N3 = pmTrayIcon->addAction(QStringLiteral("设置"));
  N2 = pmTrayIcon->addSeparator();
  N4 = pmTrayIcon->addAction(QStringLiteral("关闭"));
  N5 = pmTrayIcon->addSeparator();
  connect(N3, &QAction::triggered, this, &TTrayIcon::SettingsChosen);
  connect(N4, &QAction::triggered, this, &TTrayIcon::CloseChosen);

  CoolTrayIcon1 = new QSystemTrayIcon(icon, this);
  CoolTrayIcon1->setToolTip(hint);
  CoolTrayIcon1->setContextMenu(pmTrayIcon);
  connect(CoolTrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // The right button opens the menu by itself; a double click arrives after a click.
    if (reason == QSystemTrayIcon::Trigger) emit Clicked();
  });

  FTrayWatch = new QTimer(this);
  FTrayWatch->setInterval(kTrayWatchMs);
  connect(FTrayWatch, &QTimer::timeout, this, [this] { WatchTray(); });
}

TTrayIcon::~TTrayIcon() { delete pmTrayIcon; }

bool TTrayIcon::TrayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TTrayIcon::Show() {
  if (TrayAvailable()) {
    CoolTrayIcon1->show();
    return;
  }
  if (!FMissingReported) {
    FMissingReported = true;
    emit TrayMissing();
  }
  FTrayWatch->start();
}

void TTrayIcon::WatchTray() {
  if (!TrayAvailable()) return;
  FTrayWatch->stop();
  // An icon shown while there was no tray is not docked by itself everywhere: show anew.
  CoolTrayIcon1->hide();
  CoolTrayIcon1->show();
  emit TrayAppeared();
}
