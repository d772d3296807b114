#pragma once

#include <string>

#include <QWidget>

#include "uMyRecords.h"

class QLabel;
class QTimer;
class TChromium;
class TLog;
class TVlcPlayer;
struct TIniParams;

// True when the address takes the web way: its first four characters, as received
// (blanks included), lower-cased, are "rtmp".
bool IsWebWayAddress(const std::string &url);

// The web player page of an RTMP stream: playUrl + "?rtmp=" + the address, unchanged and
// unencoded (the server's page takes it as it is).
std::string WebPlayerAddress(const std::string &playUrl, const std::string &streamUrl);

// The live-stream player: RTMP streams through the server's web player page in Chromium1,
// every other address through the video component ShowPlayer. A lost stream shows the
// waiting-for-signal picture and is reconnected every 30 s while the live task is current.
//
// GUI thread only. The log and the settings outlive the frame.
class TFrameDirectPlayer : public QWidget {
  Q_OBJECT
public:
  static constexpr int kRePlayIntervalMs = 30000;
  static constexpr int kPlayNowDelayMs = 500;

  explicit TFrameDirectPlayer(TLog &log, QWidget *parent = nullptr);

  // The settings whose PlayUrl the web way reads; without them it is empty.
  void SetParams(const TIniParams *params) { FParams = params; }

  void InitLayout();
  // Starts the live task of the record; sets LiveTaskActive.
  void ToDo(const TServerMsg &task);
  // Pauses the stream, mutes, blanks the web player; no reconnection until the next ToDo.
  void Stop();
  void SetMute(bool mute);

  // The frame reconnects a lost stream only while a live task is current: ToDo sets it,
  // the main window clears it when another kind of task starts or the live task ends.
  bool LiveTaskActive() const { return FLiveTaskActive; }
  void ClearLiveTaskActive() { FLiveTaskActive = false; }

  // From Stop until the next ToDo.
  bool IsStopped() const { return Stopped; }
  // The video component's state: playing, and the last mute it handed to libVLC (1, 0, -1
  // none yet).
  bool IsPlaying() const;
  int MuteSent() const;
  bool ErrorShown() const;

signals:
  // A line for the debug window (which also logs it). With nothing connected the line is
  // written to the log as a hint.
  void OnDebugLine(const std::string &line);

protected:
  void resizeEvent(QResizeEvent *event) override;

  // Event and timer handlers.
  void ShowPlayerMediaPlayerEndReached();
  void ShowPlayerMediaPlayerEncounteredError();
  void tmrRePlayTimer();
  void tmrPlayNowTimer();

  bool Stopped = false;
  bool StreamLost = false;
  std::string CurrentUrl;
  std::string PendingUrl;

  TVlcPlayer *ShowPlayer = nullptr;
  TChromium *Chromium1 = nullptr;
  QWidget *pnlErrorVideo = nullptr;
  QLabel *img1 = nullptr;
  QTimer *tmrRePlay = nullptr;
  QTimer *tmrPlayNow = nullptr;

private:
  void Play(const std::string &url);
  void ShowVideo();
  void ShowErrorVideo();
  void Chromium1LoadEnd();
  void DebugLine(const std::string &text);
  // True (and logged) when a video event arrives while the web way is on screen.
  bool IgnoredOnWebWay(const char *event);

  TLog &FLog;
  const TIniParams *FParams = nullptr;
  bool FLiveTaskActive = false;
  // The frame shows the web player: the video component may still report on the stream it
  // was opening before, which is no longer on screen.
  bool FWebWay = false;
};
