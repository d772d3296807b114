#pragma once

#include <string>

#include <QWidget>

#include "StreamUrl.h" // GetStreamUrl, the reading of the viewer's choice
#include "uMyRecords.h"

class TChromium;
class TLog;
class TWebSDK;

// The on-demand catalogue page: the server's VideoUrl page over the whole catalogue panel.
// The viewer's choice arrives as an alert text; its address goes out through OnChoose as
// an on-demand task, a text naming none through OnLoadError.
//
// GUI thread only; the log and the SDK object outlive the frame.
class TFramePointPlayPage : public QWidget {
  Q_OBJECT
public:
  explicit TFramePointPlayPage(TLog &log, QWidget *parent = nullptr);

  void SetWebSDK(const TWebSDK *sdk) { FSDK = sdk; }
  // Loads the catalogue afresh into wbPointPlay, if its browser exists.
  void LoadCatalogue();

signals:
  // The viewer chose a video: an on-demand task (Action 0) carrying its address. With
  // nothing connected, an alert is only logged.
  void OnChoose(const TServerMsg &task);
  // The alert text named no playable address.
  void OnLoadError(const std::string &alertText);

protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  // The alert handler of wbPointPlay.
  void wbPointPlayJsAlert(const std::string &message);

  TChromium *wbPointPlay = nullptr;

private:
  TLog &FLog;
  const TWebSDK *FSDK = nullptr;
};
