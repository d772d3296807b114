#include "FrameDirectPlayers.h"

#include "uAppStatus.h"
#include "uLog.h"

TFrameDirectPlayer::TFrameDirectPlayer(TLog &log, QWidget *parent) : QWidget(parent), FLog(log) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
}

void TFrameDirectPlayer::InitLayout() {
  if (parentWidget()) setGeometry(parentWidget()->rect());
}

void TFrameDirectPlayer::ToDo(const TServerMsg &task) {
  if (AppStatus().Closing) return;
  LiveTaskActive = true;
  FPlayingUrl = task.Url;
  FPlaying = true;
  FLog.WriteHint("直播任务（播放器未装入）-》" + task.Url);
}

void TFrameDirectPlayer::Stop() {
  ++FStopCount;
  FPlaying = false;
}

void TFrameDirectPlayer::SetMute(bool) {}
