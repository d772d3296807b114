#pragma once

#include <functional>
#include <string>

#include <QWidget>

#include "uMyRecords.h"

class QLabel;
class TLog;
class TVlcPlayer;
struct TIniParams;

// The on-demand player: one video over the whole on-demand panel, played through a play
// list of one entry so that it can repeat without end (LoopPointPlay, read at each
// PlayVideo). An error shows the waiting-for-signal picture until the next PlayVideo;
// there is no reconnection.
//
// The video engine is created with the frame. GUI thread only; the log and the settings
// outlive the frame.
class TFramePointPlayer : public QWidget {
  Q_OBJECT
public:
  explicit TFramePointPlayer(TLog &log, QWidget *parent = nullptr);

  // The settings whose LoopPointPlay PlayVideo reads; without them the video loops.
  void SetParams(const TIniParams *params) { FParams = params; }

  void InitLayout();
  void PlayVideo(const TServerMsg &task);
  void Pause();
  void Resume();
  // Stops the video and waits (bounded) until the player no longer reports playing.
  void Stop();

  // Called when a video has played to its end (the player's end-reached event), on the
  // GUI thread; bound by the main window.
  std::function<void()> OnMediaPlayerEndReached;

  TVlcPlayer *ShowPlayer = nullptr;
  QWidget *pnlErrorVideo = nullptr;
  QLabel *img1 = nullptr;

  // What PlayVideo was last given, and how often Pause was asked (for the main window's
  // tests).
  const std::string &PlayingUrl() const { return FPlayingUrl; }
  int PauseCount() const { return FPauseCount; }
  bool ErrorShown() const;

  void ShowPlayerMediaPlayerEncounteredError();

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void ShowVideo();
  void ShowErrorVideo();

  TLog &FLog;
  const TIniParams *FParams = nullptr;
  std::string FPlayingUrl;
  int FPauseCount = 0;
};
