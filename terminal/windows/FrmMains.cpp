#include "FrmMains.h"

#include "Background.h"
#include "FrameDirectPlayers.h"
#include "FrameNotifyPages.h"
#include "FramePointPlayPages.h"
#include "FramePointPlayers.h"
#include "FrmDebug.h"
#include "FrmTips.h"
#include "ImageButton.h"
#include "LoginView.h"
#include "TrayIcon.h"
#include "uAppStatus.h"
#include "uIniParams.h"
#include "uLog.h"
#include "MainPictures.h"
#include "ToolStrip.h"
#include "MainTexts.h"
#include "uTaskList.h"
#include "uUtils.h"
#include "uWebSDK.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <system_error>

TKestrovMainForm::TKestrovMainForm(TIniParams &params, TLog &log, TTaskList &tasks,
                                   const std::filesystem::path &programDir, QWidget *parent)
    : QWidget(parent), FParams(params), FLog(log), FTasks(tasks), FProgramDir(programDir) {
  if (FProgramDir.empty()) FProgramDir = QCoreApplication::applicationDirPath().toStdString();
  CreateComponents();
  FormCreate();
  show();
}

TKestrovMainForm::~TKestrovMainForm() {
  qApp->removeEventFilter(this);
  delete FTipForm.data();
}

void TKestrovMainForm::CreateComponents() {
  setWindowTitle(QStringLiteral("校园Vantri终端"));
  SetBackground(this, Qt::black);

  pnlBody = new QWidget(this);
  SetBackground(pnlBody, Qt::black);

  pnlDirectPlayer = new QWidget(pnlBody);
  SetBackground(pnlDirectPlayer, Qt::black);
  pnlPointPlayer = new QWidget(pnlBody);
  SetBackground(pnlPointPlayer, Qt::black);
  pnlPointPlayPage = new QWidget(pnlBody);
  SetBackground(pnlPointPlayPage, Qt::white);
  pnlNotifyPage = new QWidget(pnlBody);
  SetBackground(pnlNotifyPage, Qt::white);
  pnlMainImg = new QWidget(pnlBody);
  SetBackground(pnlMainImg, Qt::white);

  FrameDirectPlayer1 = new TFrameDirectPlayer(FLog, pnlDirectPlayer);
  FramePointPlayer1 = new TFramePointPlayer(FLog, pnlPointPlayer);
  FramePointPlayPage1 = new TFramePointPlayPage(FLog, pnlPointPlayPage);
  FrameNotifyPage1 = new TFrameNotifyPage(FLog, pnlNotifyPage);

  imgMain = new QLabel(pnlMainImg);
  imgMain->setScaledContents(true);
  imgMain->setPixmap(QPixmap::fromImage(MainPictures::BuiltInMainPicture()));

  pnlDown = new TToolStrip(pnlBody);
  connect(pnlDown, &TToolStrip::PowerOffChosen, this, [this] { N1Click(); });
  connect(pnlDown, &TToolStrip::DebugWindowAsked, this, [this] { ShowDebugWindow(); });

  connect(pnlDown->btnDirectPlay(), &QAbstractButton::clicked, this, [this] { btnDirectPlayClick(); });
  connect(pnlDown->btnNotify(), &QAbstractButton::clicked, this, [this] { btnNotifyClick(); });
  connect(pnlDown->btnPointPlayPage(), &TImageButton::MouseUp, this, [this] { btnPointPlayPageMouseUp(); });
  connect(pnlDown->btnExit(), &QAbstractButton::clicked, this, [this] { btnCloseClick(); });
  connect(pnlDown->btnSetting(), &QAbstractButton::clicked, this, [this] { btnSettingClick(); });
  connect(pnlDown->btnChange(), &TImageButton::MouseUp, this, [this] { btnChangeMouseUp(); });

  tmrHidePnlTools = new QTimer(this);
  tmrHidePnlTools->setInterval(kHidePnlToolsMs);
  connect(tmrHidePnlTools, &QTimer::timeout, this, [this] { tmrHidePnlToolsTimer(); });
  tmrHideLoginState = new QTimer(this);
  tmrHideLoginState->setInterval(kHideLoginStateMs);
  connect(tmrHideLoginState, &QTimer::timeout, this, [this] { tmrHideLoginStateTimer(); });
  tmrTimerOutHide = new QTimer(this);
  tmrTimerOutHide->setInterval(kTimerOutHideMs);
  connect(tmrTimerOutHide, &QTimer::timeout, this, [this] { tmrTimerOutHideTimer(); });
  tmrHideSelf = new QTimer(this);
  tmrHideSelf->setInterval(kHideSelfMs);
  connect(tmrHideSelf, &QTimer::timeout, this, [this] { tmrHideSelfTimer(); });
  tmrClose = new QTimer(this);
  tmrClose->setInterval(kCloseMs);
  connect(tmrClose, &QTimer::timeout, this, [this] { tmrCloseTimer(); });

  pnlBody->installEventFilter(this);
  // Every click anywhere on the window (children included, the browsers' own widgets too)
  // brings the strip back: the application-wide filter sees them all.
  qApp->installEventFilter(this);
}

void TKestrovMainForm::FormCreate() {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  FShowMainForm = !FParams.AutoHide;
  InitToolGeometry();
  if (QGuiApplication::screens().size() < 2) pnlDown->btnChange()->hide();
  FMonitorIndex = 0;
  SetMonitor(0);
  FCurPanel = nullptr;
  FCurButton = nullptr;
  FWebSDK = std::make_unique<TWebSDK>(FParams);
  FramePointPlayPage1->SetWebSDK(FWebSDK.get());
  connect(FramePointPlayPage1, &TFramePointPlayPage::OnChoose, this,
          [this](const TServerMsg &msg) { OnCataloguePlay(msg); });
  connect(FramePointPlayPage1, &TFramePointPlayPage::OnLoadError, this, [this] { OnCatalogueError(); });
  connect(FrameNotifyPage1, &TFrameNotifyPage::OnMessage, this, [this](const std::string &text) { OnNoticeTip(text); });
  FrameNotifyPage1->SetPageSize(pnlBody->width(), pnlBody->height());
  connect(FramePointPlayer1, &TFramePointPlayer::OnMediaPlayerEndReached, this, [this] { OnPointPlayEnd(); });
  FrameNotifyPage1->SetNoticeDue([this] { return FLastShown.Valid && FLastShown.Kind == TKind::Notice; });
  FramePointPlayer1->SetParams(&FParams);
  FrameDirectPlayer1->SetParams(&FParams);
  connect(FrameDirectPlayer1, &TFrameDirectPlayer::OnDebugLine, this,
          [this](const std::string &line) { AddDebugLine(line); });
  CreateTrayIcon();
  FVersionText = GetVersionText();
  pnlDown->lbVer()->setText(QString::fromStdString(FVersionText));
  SwitchPanel(pnlMainImg, nullptr);
  HideLoginState();
  // The startup hides the window when the switch is off, so the switch keeps what AutoHide
  // asks for (with AutoHide on, the start-up hide makes the window invisible anyway).
  FShowMainForm = !FParams.AutoHide;
  FScreenLocked = false;
}

void TKestrovMainForm::CreateTrayIcon() {
  QIcon icon = QApplication::windowIcon();
  if (icon.isNull()) icon = QIcon(MainPictures::AppIcon(QSize(64, 64)));
  CoolTrayIcon1 = new TTrayIcon(icon, QGuiApplication::applicationDisplayName(), this);
  connect(CoolTrayIcon1, &TTrayIcon::Clicked, this, [this] { CoolTrayIcon1Click(); });
  connect(CoolTrayIcon1, &TTrayIcon::SettingsChosen, this, [this] { N3Click(); });
  connect(CoolTrayIcon1, &TTrayIcon::CloseChosen, this, [this] { N4Click(); });
  // Without a tray the window is reached through the command socket only ("show",
  // "settings", "quit", or KestrovShow --show / --settings / --quit): a technician
  // reading the log learns why there is no icon.
  connect(CoolTrayIcon1, &TTrayIcon::TrayMissing, this, [this] {
    FLog.WriteHint(MainTexts::kTrayMissing);
  });
  connect(CoolTrayIcon1, &TTrayIcon::TrayAppeared, this, [this] { FLog.WriteHint(MainTexts::kTrayAppeared); });
  CoolTrayIcon1->Show();
}

void TKestrovMainForm::SetDebugForm(TDebugForm *form) { FDebugForm = form; }

void TKestrovMainForm::SetSettingForm(QWidget *form) { FSettingForm = form; }

TDebugForm *TKestrovMainForm::DebugForm() const {
  return FDebugForm ? FDebugForm.data() : TDebugForm::Instance();
}

// ---- geometry ---------------------------------------------------------------------------

void TKestrovMainForm::InitToolGeometry() { pnlDown->InitToolGeometry(); }

void TKestrovMainForm::LayoutTools() { pnlDown->LayoutTools(); }

void TKestrovMainForm::SetMonitor(int index) {
  FMonitorIndex = index;
  PlaceOnMonitor();
  PrepareFrames();
  LayoutTools();
}

void TKestrovMainForm::PlaceOnMonitor() {
  const QList<QScreen *> screens = QGuiApplication::screens();
  if (screens.isEmpty()) return;
  QScreen *screen = (FMonitorIndex >= 0 && FMonitorIndex < screens.size()) ? screens[FMonitorIndex] : screens[0];
  const QRect bounds = screen->geometry();
  if (windowHandle()) windowHandle()->setScreen(screen);
  setGeometry(bounds);
  // A hidden widget gets its resize event only when shown; the body follows at once so
  // that the page size and the strip are right before the first show.
  pnlBody->setGeometry(rect());
  pnlBodyResize();
}

void TKestrovMainForm::pnlBodyResize() {
  for (QWidget *panel : {pnlDirectPlayer, pnlPointPlayer, pnlPointPlayPage, pnlNotifyPage, pnlMainImg}) {
    panel->setGeometry(pnlBody->rect());
  }
  for (QWidget *frame : std::initializer_list<QWidget *>{FrameDirectPlayer1, FramePointPlayer1, FramePointPlayPage1,
                                                         FrameNotifyPage1, imgMain}) {
    frame->setGeometry(frame->parentWidget()->rect());
  }
  pnlDown->setGeometry(0, pnlBody->height() - pnlDown->height(), pnlBody->width(), pnlDown->height());
  pnlDown->raise();
  LayoutTools();
}

void TKestrovMainForm::PrepareFrames() {
  PlacePanel(pnlPointPlayPage, FramePointPlayPage1);
  PlacePanel(pnlDirectPlayer, FrameDirectPlayer1);
  FrameDirectPlayer1->InitLayout();
  PlacePanel(pnlPointPlayer, FramePointPlayer1);
  FramePointPlayer1->InitLayout();
  PlacePanel(pnlNotifyPage, FrameNotifyPage1);
  FrameNotifyPage1->InitLayout();

  std::error_code ec;
  const std::filesystem::path doc = FProgramDir / "doc";
  std::filesystem::create_directories(doc, ec);
  if (ec) FLog.WriteError("无法创建文件夹 " + doc.string() + "：" + ec.message());

  imgMain->setGeometry(pnlMainImg->rect());
  PlacePanel(pnlMainImg, imgMain);
  imgMain->show();
  const std::filesystem::path mainJpg = FProgramDir / "main.jpg";
  if (std::filesystem::exists(mainJpg, ec)) {
    QPixmap picture;
    if (picture.load(QString::fromStdString(mainJpg.string()))) {
      imgMain->setPixmap(picture);
      imgMain->repaint();
    } else {
      FLog.WriteError("无法读取图片 " + mainJpg.string());
    }
  }
}

void TKestrovMainForm::PlacePanel(QWidget *panel, QWidget *frame) {
  SetPanelShown(panel, false);
  panel->setGeometry(pnlBody->rect());
  frame->setGeometry(panel->rect());
}

void TKestrovMainForm::SetPanelShown(QWidget *panel, bool shown) {
  if (panel == pnlNotifyPage && shown) {
    panel->show();
    panel->raise();
  } else if (panel == pnlNotifyPage) {
    // A notice browser left shown beneath a video recomposes the whole window at every
    // tick of its page, and holds its render process: once its task is over it sleeps,
    // hidden and without its page, until the next notice loads ahead (KeepNoticesBeneath).
    panel->hide();
    FrameNotifyPage1->Sleep();
  } else {
    panel->setVisible(shown);
    if (shown) panel->raise();
  }
  pnlDown->raise();
}

// A hidden browser draws nothing, and once shown would first bring back the last frame it
// drew, an older page. While a notice loads ahead, its panel is shown, stacked beneath the
// one on screen, so that the swap finds the new page drawn.
void TKestrovMainForm::KeepNoticesBeneath() {
  if (FCurPanel == pnlNotifyPage) return;
  pnlNotifyPage->show();
  pnlNotifyPage->lower();
  pnlDown->raise();
}

// ---- panels -----------------------------------------------------------------------------

void TKestrovMainForm::SwitchPanel(QWidget *panel, TImageButton *button) {
  if (panel != FCurPanel) {
    if (FCurPanel) {
      SetPanelShown(FCurPanel, false);
      SetButtonNormal(FCurButton);
    }
    if (FCurPanel == pnlPointPlayer && panel == pnlDirectPlayer) {
      // Nothing resumes an on-demand video once a live stream took the screen (the tray
      // click then unmutes the stream), and a paused video kept its whole pipeline,
      // redrawing its picture beneath the stream: a tenth of a core and tens of MB.
      FramePointPlayer1->Stop();
    } else if (FCurPanel == pnlPointPlayer) {
      FramePointPlayer1->Pause();
    } else if (FCurPanel == pnlDirectPlayer) {
      FrameDirectPlayer1->Stop();
    }
    FCurButton = button;
    FCurPanel = panel;
    SetPanelShown(panel, true);
    SetButtonActive(button);
  } else if (panel == pnlDirectPlayer) {
    FrameDirectPlayer1->Stop();
  }
}

void TKestrovMainForm::SetButtonActive(TImageButton *button) {
  if (!button) return;
  button->SetIndices(2, 2, 2);
  button->repaint();
}

void TKestrovMainForm::SetButtonNormal(TImageButton *button) {
  if (!button) return;
  button->SetIndices(0, 1, 2);
  button->repaint();
}

void TKestrovMainForm::PostShowContent(int selector) {
  QMetaObject::invokeMethod(this, [this, selector] { WMShowContent(selector); }, Qt::QueuedConnection);
}

void TKestrovMainForm::ShowDirectPlayer() {
  SwitchPanel(pnlDirectPlayer, pnlDown->btnDirectPlay());
  PostShowContent(kShowDirectPlayer);
}

void TKestrovMainForm::ShowPointPlayer() {
  SwitchPanel(pnlPointPlayer, pnlDown->btnPointPlayPage());
  PostShowContent(kShowPointPlayer);
}

void TKestrovMainForm::ShowPointPlayPage() {
  SwitchPanel(pnlPointPlayPage, pnlDown->btnPointPlayPage());
  PostShowContent(kShowCatalogue);
}

void TKestrovMainForm::ShowNotifyPage() {
  // A hidden window renders nothing: a notice browser that was loaded ahead while the
  // window sat in the tray would, once the window comes back, first show the last frame
  // it drew, an older page. Brought back before the wait, the window shows its current
  // panel while the notice browsers draw beneath it.
  if (!isVisible()) RestoreWindow();
  KeepNoticesBeneath();
  // The page starts loading (or swaps in) during the wait, before its panel is shown.
  PostShowContent(kShowNotice);
  // Everything queued runs inside this wait: a task tick (another ShowTask, even another
  // notice), a socket read (a new schedule, a screen lock), the hide timers, a click on the
  // tool strip or a close request. Whatever they switch to, this notice's panel still
  // comes in after the wait, as the notice start asks.
  QPointer<TKestrovMainForm> alive(this);
  Delay(kNoticeWaitMs);
  if (!alive) return; // closed down during the wait
  // Another panel taken and left during the wait put the page to sleep: it loads again.
  if (FrameNotifyPage1->Asleep()) StartContent(kShowNotice);
  // A refused address leaves nothing of this notice to show, and no older one may stand in.
  if (FrameNotifyPage1->Refused()) {
    SwitchPanel(pnlMainImg, nullptr);
  } else {
    SwitchPanel(pnlNotifyPage, pnlDown->btnNotify());
  }
}

void TKestrovMainForm::WMShowContent(int selector) {
  QTimer::singleShot(kShowContentSleepMs, this, [this, selector] { StartContent(selector); });
}

void TKestrovMainForm::StartContent(int selector) {
  switch (selector) {
  case kShowNotice: FrameNotifyPage1->ShowNotice(FParams.NotifyPage); break;
  case kShowPointPlayer: FramePointPlayer1->PlayVideo(FParams.PointPlay); break;
  case kShowDirectPlayer: FrameDirectPlayer1->ToDo(FParams.DirectPlay); break;
  case kShowCatalogue: FramePointPlayPage1->LoadCatalogue(); break;
  default: break;
  }
}

void TKestrovMainForm::WMStopPlayer(int which) {
  if (which == 1) {
    FramePointPlayer1->Pause();
  } else if (which == 2) {
    FrameDirectPlayer1->Stop();
  }
}

// ---- tasks ------------------------------------------------------------------------------

void TKestrovMainForm::ShowTask(const TServerMsg &msg) {
  bool restore = true;
  if (msg.Action == TAction::Show) {
    FLastShown = msg;
    tmrTimerOutHide->stop();
  }
  if (msg.Action == TAction::Ended) {
    FLog.WriteEntry(MainTexts::kTaskTimeout);
    if (FLastShown.Kind == TKind::Live) FrameDirectPlayer1->ClearLiveTaskActive();
    if (FLastShown.Valid) {
      FLastShown.Valid = false;
      if (FCurPanel != pnlMainImg) tmrTimerOutHide->start();
      SwitchPanel(pnlMainImg, nullptr);
    }
    return;
  }
  if (msg.Action == TAction::Idle) SwitchPanel(pnlMainImg, nullptr);
  if (msg.Action == TAction::Preload) {
    KeepNoticesBeneath();
    FrameNotifyPage1->PreLoad(msg);
    restore = false;
  }
  if (msg.Action == TAction::Show) {
    if (const TTask *current = FTasks.GetCurrent(); current && current->scheduleId == msg.ScheduleId) {
      AddDebugLine(MainTexts::kErrorCodeLine + current->errorCode);
      AddDebugLine(MainTexts::kMessageLine + current->message);
    }
    switch (msg.Kind) {
    case TKind::Live:
      FParams.DirectPlay = msg;
      ShowDirectPlayer();
      AddDebugLine(msg.Url);
      break;
    case TKind::Point:
      FParams.PointPlay = msg;
      ShowPointPlayer();
      AddDebugLine(msg.Url);
      FrameDirectPlayer1->ClearLiveTaskActive();
      break;
    case TKind::Notice:
      FParams.NotifyPage = msg;
      ShowNotifyPage();
      AddDebugLine(msg.Url);
      AddDebugLine(msg.Attachment.uri);
      FrameDirectPlayer1->ClearLiveTaskActive();
      break;
    default: restore = false; break;
    }
  }
  if (restore) RestoreWindow();
}

bool TKestrovMainForm::LiveTaskActive() const { return FrameDirectPlayer1->LiveTaskActive(); }

void TKestrovMainForm::StopLive() { FrameDirectPlayer1->Stop(); }

bool TKestrovMainForm::IsNewVersion(const std::string &version) { return version != FParams.Version; }

// ---- tool strip -------------------------------------------------------------------------

void TKestrovMainForm::btnDirectPlayClick() {
  if (FCurPanel == pnlDirectPlayer) return;
  const TServerMsg current = FTasks.GetCurrentMsg();
  if (current.Valid && current.Kind == TKind::Live) {
    ShowDirectPlayer();
  } else {
    ShowTip(MainTexts::kNotLiveTask);
  }
}

void TKestrovMainForm::btnNotifyClick() {
  if (FCurPanel == pnlNotifyPage) return;
  const TServerMsg current = FTasks.GetCurrentMsg();
  if (current.Valid && current.Kind == TKind::Notice) {
    ShowNotifyPage();
  } else {
    ShowTip(MainTexts::kNotNotice);
  }
}

void TKestrovMainForm::btnPointPlayPageMouseUp() {
  const TServerMsg current = FTasks.GetCurrentMsg();
  if (!current.Valid) {
    ShowPointPlayPage();
  } else if (current.Kind != TKind::Point) {
    ShowTip(MainTexts::kNotPointTask);
  }
}

void TKestrovMainForm::btnSettingClick() {
  if (!FSettingForm) return;
  FSettingForm->show();
  FSettingForm->raise();
  FSettingForm->activateWindow();
}

void TKestrovMainForm::btnChangeMouseUp() {
  const std::optional<int> next = NextMonitor(FMonitorIndex, static_cast<int>(QGuiApplication::screens().size()));
  if (!next) return;
  FMonitorIndex = *next;
  PlaceOnMonitor();
  LayoutTools();
  FrameNotifyPage1->SetPageSize(pnlBody->width(), pnlBody->height());
}

void TKestrovMainForm::ShowDebugWindow() {
  if (TDebugForm *form = DebugForm()) {
    form->show();
    form->raise();
  }
}

void TKestrovMainForm::tmrHidePnlToolsTimer() {
  tmrHidePnlTools->stop();
  const bool settingsShown = FSettingForm && FSettingForm->isVisible();
  // Under X11 every click reaches the window whether or not it is active, so the
  // activation is not handed to the desktop as it was on Windows.
  if (!settingsShown && isVisible()) pnlDown->hide();
}

void TKestrovMainForm::WMMouseActivate() {
  if (FScreenLocked) return;
  pnlDown->show();
  pnlDown->raise();
  tmrHidePnlTools->stop();
  tmrHidePnlTools->start();
}

void TKestrovMainForm::SetScreenLock(bool locked) {
  if (FScreenLocked) pnlDown->hide();
  if (locked != FScreenLocked) {
    FScreenLocked = locked;
    if (locked) {
      tmrHidePnlTools->stop();
      pnlDown->hide();
    } else {
      tmrHidePnlToolsTimer();
    }
  }
}

// ---- login text, version, debug ---------------------------------------------------------

void TKestrovMainForm::ShowLoginState() {
  tmrHideLoginState->start();
  pnlDown->lblLoginState()->setText(QString::fromStdString(LoginStateText(FParams.SvrUser)));
  LayoutTools(); // the label grows to its text from its left edge
  pnlDown->lblLoginState()->show();
  pnlDown->btnLoginState()->show();
}

void TKestrovMainForm::HideLoginState() {
  tmrHideLoginState->stop();
  pnlDown->lblLoginState()->hide();
  pnlDown->btnLoginState()->hide();
}

void TKestrovMainForm::tmrHideLoginStateTimer() { HideLoginState(); }

std::string TKestrovMainForm::GetVersionText() const {
  return VersionTextOf(GetFileVersion(QCoreApplication::applicationFilePath().toStdString()));
}

void TKestrovMainForm::AddDebugLine(const std::string &text) {
  if (TDebugForm *form = DebugForm()) {
    form->AddLog(QString::fromStdString(text));
  } else {
    FLog.WriteHint(text); // no debug window yet: the line still reaches the log
  }
}

void TKestrovMainForm::SetDebugText(const std::string &text) {
  if (TDebugForm *form = DebugForm()) {
    form->AddLogEx(QString::fromStdString(text));
  } else {
    FLog.WriteHint(text);
  }
}

void TKestrovMainForm::ShowTip(const std::string &text) {
  if (!FTipForm) FTipForm = new TTipForm(this);
  FTipForm->ShowTipText(QString::fromStdString(text));
}

// ---- frame callbacks --------------------------------------------------------------------

void TKestrovMainForm::OnCataloguePlay(const TServerMsg &msg) {
  FParams.PointPlay = msg;
  ShowPointPlayer();
  AddDebugLine(MainTexts::kCataloguePlay + msg.Url);
}

void TKestrovMainForm::OnCatalogueError() { ShowTip(MainTexts::kCatalogueError); }

void TKestrovMainForm::OnNoticeTip(const std::string &text) { ShowTip(text); }

void TKestrovMainForm::OnPointPlayEnd() {
  if (!FParams.LoopPointPlay) ShowPointPlayPage();
}

// ---- window visibility ------------------------------------------------------------------

void TKestrovMainForm::RestoreWindow() {
  if (isVisible() && isMinimized()) showNormal();
  show();
  raise();
  update();
}

void TKestrovMainForm::HideWindow() { hide(); }

void TKestrovMainForm::btnCloseClick() {
  FramePointPlayer1->Pause();
  FrameDirectPlayer1->SetMute(true);
  HideWindow();
}

void TKestrovMainForm::N1Click() {
  btnCloseClick();
  close(); // refused by FormCloseQuery, which runs btnCloseClick once more
}

bool TKestrovMainForm::FormCloseQuery() {
  btnCloseClick();
  return false;
}

void TKestrovMainForm::CoolTrayIcon1Click() {
  if (AppStatus().Closing) return;
  if (FLoginView && !FLoginView->LoggedIn()) {
    FLoginView->ShowLogin();
    return;
  }
  if (FLastShown.Valid) {
    if (FLastShown.Kind == TKind::Live) {
      FrameDirectPlayer1->SetMute(false);
    } else if (FLastShown.Kind == TKind::Point) {
      FramePointPlayer1->Resume();
    }
  }
  RestoreWindow();
}

void TKestrovMainForm::N3Click() { btnSettingClick(); }

void TKestrovMainForm::N4Click() {
  // The first request owns the shutdown; restarting the delay would only push the end away.
  if (AppStatus().Closing) return;
  AppStatus().Closing = true;
  if (isVisible()) hide();
  try {
    FrameDirectPlayer1->Stop();
  } catch (const std::exception &e) {
    FLog.WriteError(std::string("FrameDirectPlayer1.Stop -> ") + e.what());
  }
  try {
    FramePointPlayer1->Stop();
  } catch (const std::exception &e) {
    FLog.WriteError(std::string("FramePointPlayer1.Stop -> ") + e.what());
  }
  tmrClose->start();
}

void TKestrovMainForm::tmrCloseTimer() {
  tmrClose->stop();
  emit TerminalEnd();
}

void TKestrovMainForm::tmrTimerOutHideTimer() {
  tmrTimerOutHide->stop();
  HideWindow();
}

void TKestrovMainForm::tmrHideSelfTimer() {
  tmrHideSelf->stop();
  hide();
  setWindowOpacity(1.0);
}

void TKestrovMainForm::FormShow() {
  if (FParams.AutoHide && FParams.IsFirstUse) {
    FParams.IsFirstUse = false;
    setWindowOpacity(0.0);
    tmrHideSelf->start();
  }
  tmrHidePnlTools->start();
}

void TKestrovMainForm::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TKestrovMainForm::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  pnlBody->setGeometry(rect());
}

void TKestrovMainForm::closeEvent(QCloseEvent *event) {
  if (FormCloseQuery()) {
    event->accept();
  } else {
    event->ignore();
  }
}

bool TKestrovMainForm::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
  case QEvent::Resize:
    if (watched == pnlBody) pnlBodyResize();
    break;
  case QEvent::MouseButtonPress:
    if (auto *widget = qobject_cast<QWidget *>(watched); widget && widget->window() == this) WMMouseActivate();
    break;
  default: break;
  }
  return QWidget::eventFilter(watched, event);
}
