#include "FrameDirectPlayers.h"

#include "uAppStatus.h"
#include "Background.h"
#include "Chromium.h"
#include "uIniParams.h"
#include "uLog.h"
#include "Trim.h"
#include "VlcPlayer.h"
#include "WaitPicture.h"

#include <QLabel>
#include <QMetaMethod>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <cctype>

namespace {
const char *const kBlackBackgroundScript = "document.body.style.background = \"black\"; ";
} // namespace

bool IsWebWayAddress(const std::string &url) {
  std::string head = url.substr(0, 4);
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return head == "rtmp";
}

std::string WebPlayerAddress(const std::string &playUrl, const std::string &streamUrl) {
  return playUrl + "?" + "rtmp=" + streamUrl;
}

TFrameDirectPlayer::TFrameDirectPlayer(TLog &log, QWidget *parent) : QWidget(parent), FLog(log) {
  SetBackground(this, Qt::black);

  ShowPlayer = new TVlcPlayer(this);
  ShowPlayer->SetLog(&FLog);
  ShowPlayer->SetName("TFrameDirectPlayer.ShowPlayer");
  connect(ShowPlayer, &TVlcPlayer::OnMediaPlayerEndReached, this, [this] { ShowPlayerMediaPlayerEndReached(); });
  connect(ShowPlayer, &TVlcPlayer::OnMediaPlayerEncounteredError, this,
          [this] { ShowPlayerMediaPlayerEncounteredError(); });

  pnlErrorVideo = NewWaitPanel(this, img1);

  Chromium1 = new TChromium(this);
  Chromium1->SetLog(&FLog);
  Chromium1->SetName("Chromium1");
  connect(Chromium1, &TChromium::OnLoadEnd, this, [this](int) { Chromium1LoadEnd(); });
  // A dead page is loaded again only while it still matters: the web way is on, the live task is
  // current, Stop has not been called and the program is not closing.
  connect(Chromium1, &TChromium::OnRenderProcessGone, this, [this] {
    if (FWebWay && FLiveTaskActive && !Stopped && !AppStatus().Closing) Chromium1->Reload();
  });
  Chromium1->hide();

  tmrRePlay = new QTimer(this);
  tmrRePlay->setInterval(kRePlayIntervalMs);
  connect(tmrRePlay, &QTimer::timeout, this, [this] { tmrRePlayTimer(); });
  tmrPlayNow = new QTimer(this);
  tmrPlayNow->setInterval(kPlayNowDelayMs);
  connect(tmrPlayNow, &QTimer::timeout, this, [this] { tmrPlayNowTimer(); });
}

void TFrameDirectPlayer::InitLayout() {
  if (parentWidget()) setGeometry(parentWidget()->rect());
  for (QWidget *child : {static_cast<QWidget *>(ShowPlayer), pnlErrorVideo, static_cast<QWidget *>(Chromium1)}) {
    child->setGeometry(rect());
  }
  img1->setGeometry(pnlErrorVideo->rect());
  // The browser ends up above the waiting picture, which in turn sits above the video, so the web
  // way covers both.
  pnlErrorVideo->raise();
  Chromium1->raise();
}

void TFrameDirectPlayer::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  for (QWidget *child : {static_cast<QWidget *>(ShowPlayer), pnlErrorVideo, static_cast<QWidget *>(Chromium1)}) {
    child->setGeometry(rect());
  }
  img1->setGeometry(pnlErrorVideo->rect());
}

void TFrameDirectPlayer::DebugLine(const std::string &text) {
  if (isSignalConnected(QMetaMethod::fromSignal(&TFrameDirectPlayer::OnDebugLine))) {
    emit OnDebugLine(text);
  } else {
    FLog.WriteHint(text);
  }
}

void TFrameDirectPlayer::ToDo(const TServerMsg &task) {
  if (AppStatus().Closing) return;
  const std::string &url = task.Url;
  Stopped = false;
  FLog.WriteHint("TFrameDirectPlayer.ToDo " + url);
  FLiveTaskActive = true;
  DebugLine("收到直播任务：" + url);
  // Read before ShowVideo hides the panel, because afterwards it would always be false.
  const bool errorWasShown = ErrorShown();
  ShowVideo();
  if (!errorWasShown && !IsWebWayAddress(url) && !ShowPlayer->IsPlaying()) {
    DebugLine("直播停止了， 重新播放：" + url);
  }
  Play(url);
  SetMute(false);
}

void TFrameDirectPlayer::Play(const std::string &url) {
  StreamLost = false;
  FLog.WriteHint("TFrameDirectPlayer.Play  " + url);
  if (!IsWebWayAddress(url)) {
    FWebWay = false;
    Chromium1->hide();
    ShowPlayer->show();
    const std::string trimmed = Trim(url);
    // A blank address returns here and leaves CurrentUrl as it was, so a later replay still uses
    // the previous stream.
    if (trimmed.empty()) return;
    CurrentUrl = trimmed;
    if (!PlayerAddressAllowed(trimmed)) {
      // Nothing of it may reach libVLC, and a retry would be refused the same way.
      FLog.WriteError("TFrameDirectPlayer 拒绝播放地址 -》" + trimmed);
      tmrPlayNow->stop();
      ShowPlayer->Pause();
      ShowErrorVideo();
      return;
    }
    // Pausing first stops the old stream. Restarting tmrPlayNow on each call means repeated calls
    // within 500 ms start only the last PendingUrl.
    ShowPlayer->Pause();
    PendingUrl = CurrentUrl;
    tmrPlayNow->start();
    DebugLine("正在播放直播：" + CurrentUrl);
  } else {
    FWebWay = true;
    // The frame script is added only when the browser is created here, because TChromium keeps its
    // frame scripts itself.
    if (!Chromium1->BrowserCreated()) {
      // The load end reaches only the main frame; the player page may sit in sub-frames.
      Chromium1->CreateBrowser();
      Chromium1->AddFrameScript(kBlackBackgroundScript);
    }
    Chromium1->SetBackgroundColour(Qt::black);
    CurrentUrl = WebPlayerAddress(FParams ? FParams->PlayUrl : std::string(), url);
    FLog.WriteHint("网页播放rtmp  " + CurrentUrl);
    // A refused address is logged inside TChromium; the browser is shown regardless.
    Chromium1->Load(CurrentUrl);
    Chromium1->show();
    Chromium1->raise();
    ShowPlayer->hide();
    ShowPlayer->Pause();
  }
}

void TFrameDirectPlayer::tmrPlayNowTimer() {
  if (AppStatus().Closing) return;
  // Stopping the timer makes it fire only once per Play.
  tmrPlayNow->stop();
  FLog.WriteHint("TFrameDirectPlayer.tmrPlayNowTimer  " + PendingUrl);
  ShowPlayer->Play(PendingUrl);
}

void TFrameDirectPlayer::Stop() {
  Stopped = true;
  tmrRePlay->stop();
  SetMute(true);
  ShowPlayer->Pause();
  // A browser that never showed the web player holds nothing to blank: creating it here
  // would only start a render process.
  Chromium1->LoadIfCreated("about:blank");
}

void TFrameDirectPlayer::SetMute(bool mute) { ShowPlayer->SetMute(mute); }

bool TFrameDirectPlayer::IgnoredOnWebWay(const char *event) {
  // While the web player is on screen, the video component's errors concern a stream that is no
  // longer shown, so they must not bring up the waiting picture.
  if (!FWebWay) return false;
  FLog.WriteHint(std::string("TFrameDirectPlayer 网页播放中，忽略视频事件 ") + event);
  return true;
}

void TFrameDirectPlayer::ShowPlayerMediaPlayerEncounteredError() {
  if (IgnoredOnWebWay("EncounteredError")) return;
  StreamLost = true;
  // Starting an active timer again would restart its interval.
  if (!Stopped && !tmrRePlay->isActive()) tmrRePlay->start();
  DebugLine("无法连接到直播：" + CurrentUrl);
  ShowErrorVideo();
}

void TFrameDirectPlayer::ShowPlayerMediaPlayerEndReached() {
  if (IgnoredOnWebWay("EndReached")) return;
  StreamLost = true;
  if (!Stopped && !tmrRePlay->isActive()) tmrRePlay->start();
  ShowErrorVideo();
  FLog.WriteHint("ShowPlayerMediaPlayerEndReached");
}

void TFrameDirectPlayer::tmrRePlayTimer() {
  // Returning without stopping leaves the timer running, so the same checks are made again on the
  // next tick.
  if (AppStatus().Closing || !FLiveTaskActive || !StreamLost) return;
  tmrRePlay->stop();
  ShowVideo();
  DebugLine("正在重连直播：" + CurrentUrl);
  if (!IsWebWayAddress(CurrentUrl)) {
    Play(CurrentUrl);
    // Play has cleared StreamLost, so the next tick does nothing unless a new error or end has set
    // it again.
    tmrRePlay->start();
  }
}

// Reaches only the main frame; the frame script added in Play covers sub-frames.
void TFrameDirectPlayer::Chromium1LoadEnd() { Chromium1->RunScript(kBlackBackgroundScript); }

bool TFrameDirectPlayer::IsPlaying() const { return ShowPlayer->IsPlaying(); }

int TFrameDirectPlayer::MuteSent() const { return ShowPlayer->MuteSent(); }

// isHidden follows the panel's own hide/show, even while the frame itself is not shown.
bool TFrameDirectPlayer::ErrorShown() const { return !pnlErrorVideo->isHidden(); }

void TFrameDirectPlayer::ShowVideo() {
  pnlErrorVideo->hide();
  ShowPlayer->show();
}

void TFrameDirectPlayer::ShowErrorVideo() {
  pnlErrorVideo->show();
  pnlErrorVideo->raise();
  ShowPlayer->hide();
}
