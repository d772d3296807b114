#include "FramePointPlayers.h"

#include "uAppStatus.h"
#include "uLog.h"

TFramePointPlayer::TFramePointPlayer(TLog &log, QWidget *parent) : QWidget(parent), FLog(log) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
}

void TFramePointPlayer::InitLayout() {
  if (parentWidget()) setGeometry(parentWidget()->rect());
}

void TFramePointPlayer::PlayVideo(const TServerMsg &task) {
  if (AppStatus().Closing) return;
  FPlayingUrl = task.Url;
  FLog.WriteHint("点播任务（播放器未装入）-》" + task.Url);
}

void TFramePointPlayer::Pause() { ++FPauseCount; }
void TFramePointPlayer::Resume() {}
void TFramePointPlayer::Stop() { FPlayingUrl.clear(); }
