#pragma once

#include <functional>
#include <string>

#include <QWidget>

#include "uMyRecords.h"

class TLog;

// The on-demand frame as far as the main window needs it. Until the player arrives it
// only notes in the log what it would play. GUI thread only. The log outlives the frame.
class TFramePointPlayer : public QWidget {
  Q_OBJECT
public:
  explicit TFramePointPlayer(TLog &log, QWidget *parent = nullptr);

  void InitLayout();
  void PlayVideo(const TServerMsg &task);
  void Pause();
  void Resume();
  void Stop();

  // Called when a video has played to its end (the player's end-reached event).
  std::function<void()> OnMediaPlayerEndReached;

  const std::string &PlayingUrl() const { return FPlayingUrl; }
  int PauseCount() const { return FPauseCount; }

private:
  TLog &FLog;
  std::string FPlayingUrl;
  int FPauseCount = 0;
};
