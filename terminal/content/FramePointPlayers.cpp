/*
 * Plays one on-demand video through the VLC-based ShowPlayer, using a play list of one entry so
 * that LoopPointPlay can repeat it. An error, or an address the player refuses, hides the video
 * and shows the waiting picture. Only the next PlayVideo brings the video back.
 */
#include "FramePointPlayers.h"

#include "uAppStatus.h"
#include "Background.h"
#include "uIniParams.h"
#include "uLog.h"
#include "VlcPlayer.h"
#include "WaitPicture.h"

#include <QLabel>

TFramePointPlayer::TFramePointPlayer(TLog &log, QWidget *parent) : QWidget(parent), FLog(log) {
  SetBackground(this, Qt::black);

  ShowPlayer = new TVlcPlayer(this);
  ShowPlayer->SetLog(&FLog);
  ShowPlayer->SetName("TFramePointPlayer.ShowPlayer");
  connect(ShowPlayer, &TVlcPlayer::OnMediaPlayerEncounteredError, this,
          [this] { ShowPlayerMediaPlayerEncounteredError(); });
  // The end-reached event is forwarded unchanged as this frame's own signal.
  connect(ShowPlayer, &TVlcPlayer::OnMediaPlayerEndReached, this, &TFramePointPlayer::OnMediaPlayerEndReached);
  // The play list and the engine come with the frame.
  ShowPlayer->CreateEngine();

  pnlErrorVideo = NewWaitPanel(this, img1);
}

void TFramePointPlayer::InitLayout() {
  if (parentWidget()) setGeometry(parentWidget()->rect());
  ShowPlayer->setGeometry(rect());
  pnlErrorVideo->setGeometry(rect());
  img1->setGeometry(pnlErrorVideo->rect());
  pnlErrorVideo->raise();
}

void TFramePointPlayer::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  ShowPlayer->setGeometry(rect());
  pnlErrorVideo->setGeometry(rect());
  img1->setGeometry(pnlErrorVideo->rect());
}

void TFramePointPlayer::PlayVideo(const TServerMsg &task) {
  if (AppStatus().Closing) return;
  FLog.WriteHint("TFramePointPlayer.PlayVideo " + task.Url);
  // A refused address never reaches the play list; the previous video is paused under the waiting
  // picture.
  if (!PlayerAddressAllowed(task.Url)) {
    FLog.WriteError("TFramePointPlayer 拒绝播放地址 -》" + task.Url);
    ShowPlayer->Pause();
    ShowErrorVideo();
    return;
  }
  ShowVideo();
  ShowPlayer->PlayListClear();
  ShowPlayer->PlayListAdd(task.Url);
  // Without settings the video loops.
  ShowPlayer->PlayListSetLoop(FParams ? FParams->LoopPointPlay : true);
  ShowPlayer->PlayListPlay(0);
}

void TFramePointPlayer::Pause() { ShowPlayer->Pause(); }

void TFramePointPlayer::Resume() { ShowPlayer->Resume(); }

void TFramePointPlayer::Stop() { ShowPlayer->StopAndWait(); }

bool TFramePointPlayer::IsPlaying() const { return ShowPlayer->IsPlaying(); }

// Paused only counts as libVLC's paused state, not as merely not playing.
bool TFramePointPlayer::IsPaused() const { return ShowPlayer->State() == libvlc_Paused; }

bool TFramePointPlayer::ErrorShown() const { return !pnlErrorVideo->isHidden(); }

void TFramePointPlayer::ShowPlayerMediaPlayerEncounteredError() { ShowErrorVideo(); }

void TFramePointPlayer::ShowVideo() {
  pnlErrorVideo->hide();
  ShowPlayer->show();
}

void TFramePointPlayer::ShowErrorVideo() {
  pnlErrorVideo->show();
  pnlErrorVideo->raise();
  ShowPlayer->hide();
}
