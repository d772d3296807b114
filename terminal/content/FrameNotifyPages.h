#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QWidget>

#include "uMyRecords.h"

class TChromium;
class TLog;

// The notice address with the content area's size: "?w=W&h=H" appended, or "&w=W&h=H"
// when the address already holds a "?" anywhere.
std::string NoticeAddress(const std::string &url, int32_t width, int32_t height);

// The notice page: two browsers whose roles swap, so a notice loaded ahead is shown
// without a visible load. The names pnlCur/wbNotify and pnlPre/wbNotifyPre are roles;
// the browser in the panel named pnlCur is the one the viewer sees.
//
// The panel named pnlPre is not hidden but stacked beneath pnlCur: a hidden WebEngine
// view does not render, and swapping it to the front would show a stale frame of an
// older page. Both keep rendering, so a swap shows the loaded page at once.
//
// GUI thread only. The log outlives the frame.
class TFrameNotifyPage : public QWidget {
  Q_OBJECT
public:
  explicit TFrameNotifyPage(TLog &log, QWidget *parent = nullptr);

  void InitLayout();
  void SetPageSize(int32_t width, int32_t height);
  void PreLoad(const TServerMsg &task);
  void ShowNotice(const TServerMsg &task);
  // Once no notice is on screen or loading ahead: both browsers let their pages go, and
  // with them the render process (a notice page beneath a video cost over 100 MB). The
  // next pre-load or start creates them again.
  void Sleep();
  // Whether the notice in front is still the current task; asked when its render process
  // dies (a page no longer due is not loaded again). Without it the page counts as due.
  void SetNoticeDue(std::function<bool()> due) { FNoticeDue = std::move(due); }

  int32_t PageWidth() const { return FPageWidth; }
  int32_t PageHeight() const { return FPageHeight; }
  const std::string &PreloadedUrl() const { return FPreloadedUrl; }
  // The address of the last ShowNotice was refused by the browser: the front browser is
  // blank and the main window shows its main picture instead of this panel.
  bool Refused() const { return FRefused; }
  // Slept since the last start: nothing in front to show.
  bool Asleep() const;

  // The roles as they stand now.
  const QWidget *pnlCur() const { return FPnlCur; }
  const QWidget *pnlPre() const { return FPnlPre; }
  const TChromium *wbNotify() const { return FWbNotify; }
  const TChromium *wbNotifyPre() const { return FWbNotifyPre; }

signals:
  // The text of an alert() of either page (UTF-8); the main window shows it as a tip.
  void OnMessage(const std::string &text);

protected:
  void resizeEvent(QResizeEvent *event) override;

  QWidget *FPnlCur = nullptr;
  QWidget *FPnlPre = nullptr;
  TChromium *FWbNotify = nullptr;
  TChromium *FWbNotifyPre = nullptr;

private:
  void wbNotifyJsAlert(const std::string &message);
  void Restack();
  // Log lines name a browser by its role, which a swap exchanges.
  void NameByRole();
  void RenderProcessGone(TChromium *browser);

  TLog &FLog;
  int32_t FPageWidth = 0;
  int32_t FPageHeight = 0;
  std::string FPreloadedUrl;
  // The browser behind holds the pre-load of PreloadedUrl and has not been shown since: only
  // then may a start swap it in. A swap, a refused or empty pre-load clear it.
  bool FPreloadFresh = false;
  bool FRefused = false;
  std::function<bool()> FNoticeDue;
};
