#pragma once

#include <string>
#include <vector>

#include <QColor>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QWebEngineView;
class QWebEnginePage;
class TLog;

// True when a terminal browser may open the address: http, https, about, data and blob
// only (never local files, scripts or browser internals).
bool AllowedWebAddress(const std::string &url);

// The browser control of the content frames: one Qt WebEngine view on the terminal's
// profile (KestrovWebProfile). All calls and events are on the GUI thread.
//
// Contract towards the frames:
// - Load creates the browser if missing and returns at once; LoadIfCreated loads only
//   into an existing browser, else does nothing.
// - A page's alert() never shows a dialog: its text arrives through the OnJsAlert signal
//   (UTF-8).
// - The OnLoadEnd signal is emitted when the main frame has finished loading (ok or not); the HTTP status
//   is not known to Qt WebEngine and is passed as 0 for a success, -1 for a failure.
// - Pages cannot open new windows, and navigation is limited to http, https, about,
//   data and blob addresses (no local files); Load refuses any other address with a log
//   line and loads an empty address as nothing.
// - A load still unfinished after kStallTimeoutMs is logged as stalled and started once
//   more; a second stall of the same load is only logged.
// - The death of the page's render process (a crash, memory, a kill) is logged with this
//   browser's name, counted, and reported through OnRenderProcessGone; whether the page is
//   still wanted is the owner's to judge, and Reload brings it back.
class TChromium : public QWidget {
  Q_OBJECT
public:
  static constexpr int kStallTimeoutMs = 30000;

  explicit TChromium(QWidget *parent = nullptr);
  ~TChromium() override;

  // Where stalls are logged; may be null (not logged).
  void SetLog(TLog *log) { FLog = log; }
  // Milliseconds until an unfinished load is logged as stalled (kStallTimeoutMs unless a
  // test shortens it).
  void SetStallTimeoutMs(int ms) { FStallTimer.setInterval(ms); }
  // A name for log lines, e.g. "wbNotify".
  void SetName(const std::string &name) { FName = name; }

  // False when the address is refused (logged); an empty address loads nothing and counts
  // as accepted.
  bool Load(const std::string &url);
  void LoadIfCreated(const std::string &url);
  // Runs script in the main frame.
  void RunScript(const std::string &script);
  // Runs script in every frame of every page from now on, sub-frames too, once the frame
  // has finished loading (a page's sub-frames raise no load end of their own). Kept for a
  // browser created later.
  void AddFrameScript(const std::string &script);
  // Loads the address last loaded again, after the render process died. Once per death: a
  // page whose reload dies again before it has finished loading is not reloaded once more
  // (it would only kill the next process too). False when nothing was reloaded.
  bool Reload();
  // How often the render process of this browser's page has died.
  int RendererDeaths() const { return FRendererDeaths; }

  bool BrowserCreated() const { return FView != nullptr; }
  // The address last loaded (as given to Load), empty before.
  const std::string &LoadedUrl() const { return FLoadedUrl; }
  // From Load until the page has finished loading (or failed).
  bool IsLoading() const { return FLoading; }
  bool StallWatchActive() const { return FStallTimer.isActive(); }
  void SetBackgroundColour(const QColor &colour);

  // The view, or null before the browser exists (for grabbing in tests and screenshots).
  QWebEngineView *View() const { return FView; }

  // Creates the browser (the view and its page) if missing.
  void CreateBrowser();
  // Lets the view and its page go (the render process ends once no page is left in it);
  // the next load creates them again, with the frame scripts added so far.
  void ReleaseBrowser();

signals:
  void OnJsAlert(const std::string &message);
  void OnLoadEnd(int httpStatusCode);
  // The page's render process died; the view shows nothing of the page any more.
  void OnRenderProcessGone();

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void LoadStarted();
  void LoadFinished(bool ok);
  void StallTimeout();
  void RenderProcessGone(int exitCode);
  bool StartLoad(const std::string &url);
  static void InsertFrameScript(QWebEnginePage *page, const std::string &script);

  QWebEngineView *FView = nullptr;
  QWebEnginePage *FPage = nullptr;
  TLog *FLog = nullptr;
  std::string FName = "browser";
  std::string FLoadedUrl;
  bool FLoading = false;
  bool FStallRetried = false;
  // A reload after a death has not finished yet.
  bool FReloading = false;
  int FRendererDeaths = 0;
  QTimer FStallTimer;
  QColor FBackground = Qt::white;
  std::vector<std::string> FFrameScripts;
};
