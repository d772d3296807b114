#pragma once

#include <QWidget>

#include "uMyRecords.h"

class TLog;

// The live-stream frame as far as the main window needs it. Until the player arrives it
// only notes in the log what it would play; the interface is the one the player keeps.
// GUI thread only. The log outlives the frame.
class TFrameDirectPlayer : public QWidget {
  Q_OBJECT
public:
  explicit TFrameDirectPlayer(TLog &log, QWidget *parent = nullptr);

  void InitLayout();
  // Starts the live task of the record; sets LiveTaskActive.
  void ToDo(const TServerMsg &task);
  void Stop();
  void SetMute(bool mute);

  // The frame reconnects a lost stream only while this is set.
  bool LiveTaskActive = false;

  // What ToDo was last given and whether it is "playing" (for the main window's tests).
  const std::string &PlayingUrl() const { return FPlayingUrl; }
  bool Playing() const { return FPlaying; }
  int StopCount() const { return FStopCount; }

private:
  TLog &FLog;
  std::string FPlayingUrl;
  bool FPlaying = false;
  int FStopCount = 0;
};
