#pragma once

#include <functional>
#include <string>

#include <QWidget>

#include "uMyRecords.h"

class TChromium;
class TLog;
class TWebSDK;

// The stream address in a catalogue page's alert text (JSON): data.RTMP, else
// data.RTMP_H, else data.RTMP_SH (a missing or empty member passes to the next); empty
// when the text is not a JSON object with an object member "data".
std::string GetStreamUrl(const std::string &alertText);

// The on-demand catalogue page: the server's VideoUrl page over the whole catalogue panel.
// The viewer's choice arrives as an alert text; its address goes to OnChoose as an
// on-demand task, a text naming none to OnLoadError.
//
// GUI thread only; the log and the SDK object outlive the frame.
class TFramePointPlayPage : public QWidget {
  Q_OBJECT
public:
  explicit TFramePointPlayPage(TLog &log, QWidget *parent = nullptr);

  void SetWebSDK(const TWebSDK *sdk) { FSDK = sdk; }
  void SetOnChoose(std::function<void(const TServerMsg &)> callback) { FOnChoose = std::move(callback); }
  void SetOnLoadError(std::function<void(const std::string &)> callback) { FOnLoadError = std::move(callback); }
  // Loads the catalogue afresh into wbPointPlay, if its browser exists.
  void LoadCatalogue();

  // The alert handler of wbPointPlay (public so that tests can raise an alert directly).
  void wbPointPlayJsAlert(const std::string &message);

  TChromium *wbPointPlay = nullptr;

  // How often LoadCatalogue ran (for the main window's tests).
  int LoadCount() const { return FLoadCount; }

protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  TLog &FLog;
  const TWebSDK *FSDK = nullptr;
  std::function<void(const TServerMsg &)> FOnChoose;
  std::function<void(const std::string &)> FOnLoadError;
  int FLoadCount = 0;
};
