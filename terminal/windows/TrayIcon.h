#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;

// The tray icon (CoolTrayIcon1) and its menu (pmTrayIcon: "设置", separator, "关闭",
// separator). It only reports what a person did, as signals; what follows is the main
// window's business. Where no system tray exists it says so once (TrayMissing) and keeps
// looking, so that a panel started later still gets the icon (TrayAppeared).
// GUI thread only.
class TTrayIcon : public QObject {
  Q_OBJECT
public:
  static constexpr int kTrayWatchMs = 5000;

  TTrayIcon(const QIcon &icon, const QString &hint, QObject *parent = nullptr);
  ~TTrayIcon() override;

  // Puts the icon in the tray, or starts watching for a tray when there is none.
  void Show();
  bool TrayAvailable() const;

  QMenu *Menu() const { return pmTrayIcon; }
  QSystemTrayIcon *Icon() const { return CoolTrayIcon1; }

signals:
  // A left click (or its keyboard equivalent) on the icon.
  void Clicked();
  // "设置" (N3) and "关闭" (N4).
  void SettingsChosen();
  void CloseChosen();
  // Emitted once: the session has no system tray now.
  void TrayMissing();
  // A tray came up after TrayMissing; the icon is in it now.
  void TrayAppeared();

protected:
  QSystemTrayIcon *CoolTrayIcon1 = nullptr;
  QMenu *pmTrayIcon = nullptr;
  QAction *N3 = nullptr;
  QAction *N2 = nullptr;
  QAction *N4 = nullptr;
  QAction *N5 = nullptr;

private:
  void WatchTray();

  QTimer *FTrayWatch = nullptr;
  bool FMissingReported = false;
};
