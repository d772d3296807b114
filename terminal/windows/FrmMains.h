#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <QPointer>
#include <QWidget>

#include "MainView.h"
#include "uMyRecords.h"

class QLabel;
class QTimer;
class TDebugForm;
class TFrameDirectPlayer;
class TFrameNotifyPage;
class TFramePointPlayPage;
class TFramePointPlayer;
class TImageButton;
class TLog;
class TLoginView;
class TTaskList;
class TTipForm;
class TToolStrip;
class TTrayIcon;
class TWebSDK;
struct TIniParams;

// The terminal's screen: a borderless, always-on-top window covering one monitor. Its body
// shows one content panel at a time (live player, on-demand player, catalogue page, notice
// page, or the main picture between tasks) under a tool strip that hides itself.
//
// Creation: construct it once the settings, log and task list exist (they must outlive
// the window), then give it the debug window with SetDebugForm (without one it uses
// TDebugForm::Instance()) and, when it exists, the settings window with SetSettingForm.
// The constructor runs the whole creation sequence (panels, frames, tool strip, main
// picture, "doc" folder) and ends by showing the window, which is visible by design; with
// AutoHide on, that first show is invisible and the window hides itself 500 ms later.
//
// programDir: the program folder ("main.jpg", "doc", the browser's "Chrome" data); empty
// means the folder of the executable.
//
// Thread: GUI thread only. Content is started through a queued call (WM_SHOWCONTENT) and
// a 100 ms timer after it, so the frames begin after the switching handler returns and
// the event loop keeps running in between.
class TKestrovMainForm : public QWidget, public TMainView {
  Q_OBJECT
public:
  // Message numbers kept as named constants (WM_USER = 0x400).
  static constexpr int WM_SHOWCONTENT = 0x400 + 15;
  static constexpr int WM_STOPPLAYER = 0x400 + 13;
  // WM_SHOWCONTENT selectors.
  enum TContentSelector : int { kShowNotice = 1, kShowPointPlayer = 2, kShowDirectPlayer = 3, kShowCatalogue = 4 };

  static constexpr int kHidePnlToolsMs = 6000;
  static constexpr int kHideLoginStateMs = 30000;
  static constexpr int kTimerOutHideMs = 10000;
  static constexpr int kHideSelfMs = 500;
  static constexpr int kCloseMs = 2000;
  static constexpr int kNoticeWaitMs = 1000;
  static constexpr int kShowContentSleepMs = 100;

  TKestrovMainForm(TIniParams &params, TLog &log, TTaskList &tasks, const std::filesystem::path &programDir = {},
                   QWidget *parent = nullptr);
  ~TKestrovMainForm() override;

  void SetDebugForm(TDebugForm *form);
  void SetSettingForm(QWidget *form);
  // The login window the tray click shows while no login has succeeded (owned elsewhere,
  // must outlive this window or be reset to null first).
  void SetLoginView(TLoginView *view) { FLoginView = view; }

  // TMainView
  void ShowTask(const TServerMsg &msg) override;
  void SetScreenLock(bool locked) override;
  void ShowLoginState() override;
  void HideLoginState() override;
  void SetDebugText(const std::string &text) override;
  bool IsNewVersion(const std::string &version) override;
  void HideWindow() override;
  bool LiveTaskActive() const override;
  void StopLive() override;

  // The application's show-main-form switch: whether the startup leaves the window shown
  // when the event loop starts. After creation it is not AutoHide; the first start sets it
  // false after a login when AutoHide is on.
  void SetShowMainForm(bool value) { FShowMainForm = value; }
  bool ShowMainForm() const { return FShowMainForm; }

  void RestoreWindow();
  void AddDebugLine(const std::string &text);
  void ShowTip(const std::string &text);

  // The four ways to a panel.
  void ShowDirectPlayer();
  void ShowPointPlayer();
  void ShowPointPlayPage();
  void ShowNotifyPage();
  void SwitchPanel(QWidget *panel, TImageButton *button);

  // Tool-strip events, public so tests drive them as a click would.
  void btnDirectPlayClick();
  void btnNotifyClick();
  void btnPointPlayPageMouseUp();
  void btnSettingClick();
  void btnChangeMouseUp();
  void ShowDebugWindow();
  void tmrHidePnlToolsTimer();
  void tmrHideLoginStateTimer();
  void tmrTimerOutHideTimer();
  void tmrHideSelfTimer();
  // Exit button, "Power Off" and any close request: only hides the window (the program
  // keeps running); the on-demand video pauses and the live stream is muted.
  void btnCloseClick();
  // "Power Off": the same as btnExit (a close request follows, which only hides too).
  void N1Click();
  // Any request to close the window: refused, the window only hides. Returns whether the
  // close may go on (never).
  bool FormCloseQuery();
  // The tray icon's left click: the login window while no login has succeeded, otherwise
  // what btnExit stopped is undone and the window comes back. Nothing once closing.
  void CoolTrayIcon1Click();
  // Tray menu "设置": the settings window, as btnSetting.
  void N3Click();
  // Tray menu "关闭", the quit command, SIGTERM and SIGINT: Closing, the window hidden, the
  // players stopped, and TerminalEnd kCloseMs later. A second request changes nothing.
  void N4Click();
  void WMQuitTerminal() { N4Click(); }
  void tmrCloseTimer();
  // A click on the window (WM_MOUSEACTIVATE with MA_ACTIVATE): brings the strip back.
  void WMMouseActivate();
  void WMStopPlayer(int which);
  // Starts the content of the selector kShowContentSleepMs later, from a timer: the
  // pause keeps the switch and the start apart without stopping the event loop.
  void WMShowContent(int selector);

  // Frame callbacks.
  void OnCataloguePlay(const TServerMsg &msg);
  void OnCatalogueError();
  void OnNoticeTip(const std::string &text);
  void OnPointPlayEnd();

signals:
  // The shutdown's delay is over: the application is to end the ordinary way.
  void TerminalEnd();

public:
  // Inspection (tests, screenshots).
  QWidget *CurPanel() const { return FCurPanel; }
  TImageButton *CurButton() const { return FCurButton; }
  const TServerMsg &LastShown() const { return FLastShown; }
  bool ScreenLocked() const { return FScreenLocked; }
  int MonitorIndex() const { return FMonitorIndex; }
  const std::string &VersionText() const { return FVersionText; }
  TTipForm *TipForm() const { return FTipForm; }
  const std::filesystem::path &ProgramDir() const { return FProgramDir; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

  // The window's own components; the tool strip's controls are asked of pnlDown.
  QWidget *pnlBody = nullptr;
  QWidget *pnlDirectPlayer = nullptr;
  QWidget *pnlPointPlayer = nullptr;
  QWidget *pnlPointPlayPage = nullptr;
  QWidget *pnlNotifyPage = nullptr;
  QWidget *pnlMainImg = nullptr;
  QLabel *imgMain = nullptr;
  TToolStrip *pnlDown = nullptr;
  QTimer *tmrHidePnlTools = nullptr;
  QTimer *tmrHideLoginState = nullptr;
  QTimer *tmrTimerOutHide = nullptr;
  QTimer *tmrHideSelf = nullptr;
  QTimer *tmrClose = nullptr;
  TTrayIcon *CoolTrayIcon1 = nullptr;

  TFrameDirectPlayer *FrameDirectPlayer1 = nullptr;
  TFramePointPlayer *FramePointPlayer1 = nullptr;
  TFramePointPlayPage *FramePointPlayPage1 = nullptr;
  TFrameNotifyPage *FrameNotifyPage1 = nullptr;

private:
  void CreateComponents();
  void FormCreate();
  void FormShow();
  void InitToolGeometry();
  void CreateTrayIcon();
  void SetMonitor(int index);
  void PlaceOnMonitor();
  void PrepareFrames();
  void PlacePanel(QWidget *panel, QWidget *frame);
  void LayoutTools();
  void pnlBodyResize();
  void SetButtonActive(TImageButton *button);
  void SetButtonNormal(TImageButton *button);
  void KeepNoticesBeneath();
  void SetPanelShown(QWidget *panel, bool shown);
  void PostShowContent(int selector);
  void StartContent(int selector);
  std::string GetVersionText() const;
  TDebugForm *DebugForm() const;

  TIniParams &FParams;
  TLog &FLog;
  TTaskList &FTasks;
  std::filesystem::path FProgramDir;
  std::unique_ptr<TWebSDK> FWebSDK;

  std::string FVersionText;
  QPointer<TTipForm> FTipForm;
  TServerMsg FLastShown;
  QWidget *FCurPanel = nullptr;
  TImageButton *FCurButton = nullptr;
  int FMonitorIndex = 0;
  QPointer<QWidget> FSettingForm;
  QPointer<TDebugForm> FDebugForm;
  TLoginView *FLoginView = nullptr;
  bool FScreenLocked = false;
  bool FShowMainForm = true;
};
