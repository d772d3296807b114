#pragma once

#include <functional>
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
  static constexpr int RePlayIntervalMs = 30000;
  static constexpr int PlayNowDelayMs = 500;

  explicit TFrameDirectPlayer(TLog &log, QWidget *parent = nullptr);

  // The settings whose PlayUrl the web way reads; without them it is empty.
  void SetParams(const TIniParams *params) { FParams = params; }
  // Where debug-window lines go (the debug window also logs them); unset, they are
  // written to the log as hints.
  void SetOnDebugLine(std::function<void(const std::string &)> callback) { FOnDebugLine = std::move(callback); }

  void InitLayout();
  // Starts the live task of the record; sets LiveTaskActive.
  void ToDo(const TServerMsg &task);
  // Pauses the stream, mutes, blanks the web player; no reconnection until the next ToDo.
  void Stop();
  void SetMute(bool mute);

  // The frame reconnects a lost stream only while this is set; the main window clears it.
  bool LiveTaskActive = false;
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

  // Event and timer handlers (public so that tests drive them without waiting).
  void ShowPlayerMediaPlayerEndReached();
  void ShowPlayerMediaPlayerEncounteredError();
  void tmrRePlayTimer();
  void tmrPlayNowTimer();

  // What ToDo was last given and how often Stop ran (for the main window's tests).
  const std::string &PlayingUrl() const { return FPlayingUrl; }
  bool ErrorShown() const;
  int StopCount() const { return FStopCount; }

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void Play(const std::string &url);
  void ShowVideo();
  void ShowErrorVideo();
  void Chromium1LoadEnd();
  void DebugLine(const std::string &text);

  TLog &FLog;
  const TIniParams *FParams = nullptr;
  std::function<void(const std::string &)> FOnDebugLine;
  std::string FPlayingUrl;
  int FStopCount = 0;
};
