#include "FramePointPlayers.h"

#include "uAppStatus.h"
#include "uIniParams.h"
#include "uLog.h"
#include "VlcPlayer.h"
#include "WaitPicture.h"

#include <QLabel>
#include <QPixmap>

TFramePointPlayer::TFramePointPlayer(TLog &log, QWidget *parent) : QWidget(parent), FLog(log) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);

  ShowPlayer = new TVlcPlayer(this);
  ShowPlayer->SetLog(&FLog);
  ShowPlayer->SetName("TFramePointPlayer.ShowPlayer");
  ShowPlayer->OnMediaPlayerEncounteredError = [this] { ShowPlayerMediaPlayerEncounteredError(); };
  ShowPlayer->OnMediaPlayerEndReached = [this] {
    if (OnMediaPlayerEndReached) OnMediaPlayerEndReached();
  };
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
  FPlayingUrl = task.Url;
  FLog.WriteHint("TFramePointPlayer.PlayVideo " + task.Url);
  ShowVideo();
  ShowPlayer->PlayListClear();
  ShowPlayer->PlayListAdd(task.Url);
  ShowPlayer->PlayListSetLoop(FParams ? FParams->LoopPointPlay : true);
  ShowPlayer->PlayListPlay(0);
}

void TFramePointPlayer::Pause() {
  ++FPauseCount;
  ShowPlayer->Pause();
}

void TFramePointPlayer::Resume() { ShowPlayer->Resume(); }

void TFramePointPlayer::Stop() { ShowPlayer->StopAndWait(); }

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
