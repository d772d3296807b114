#pragma once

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
  // Stops the video and waits (bounded, events running) until the player no longer
  // reports playing.
  void Stop();

  // The video component's state.
  bool IsPlaying() const;
  bool IsPaused() const;
  bool ErrorShown() const;

signals:
  // A video has played to its end (the player's end-reached event), on the GUI thread;
  // the main window connects its OnPointPlayEnd.
  void OnMediaPlayerEndReached();

protected:
  void resizeEvent(QResizeEvent *event) override;
  void ShowPlayerMediaPlayerEncounteredError();

  TVlcPlayer *ShowPlayer = nullptr;
  QWidget *pnlErrorVideo = nullptr;
  QLabel *img1 = nullptr;

private:
  void ShowVideo();
  void ShowErrorVideo();

  TLog &FLog;
  const TIniParams *FParams = nullptr;
};
