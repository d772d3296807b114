#include "Chromium.h"

#include "uLog.h"
#include "WebProfile.h"

#include <QResizeEvent>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <functional>

namespace {

// Pages and addresses may lead only to web content, never to local files or browser
// internals.
bool AllowedAddress(const QUrl &url) {
  const QString scheme = url.scheme().toLower();
  return scheme == u"http" || scheme == u"https" || scheme == u"about" || scheme == u"data" || scheme == u"blob";
}

// The page of a terminal browser: alerts go to the owner instead of a dialog, no new
// windows, no local files.
class TKestrovPage : public QWebEnginePage {
public:
  TKestrovPage(QWebEngineProfile *profile, QObject *parent, std::function<void(const QString &)> onAlert)
      : QWebEnginePage(profile, parent), FOnAlert(std::move(onAlert)) {}

protected:
  void javaScriptAlert(const QUrl &, const QString &msg) override {
    // Returning without a dialog is the "handled" answer: the page's alert() returns.
    if (FOnAlert) FOnAlert(msg);
  }

  QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

  bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override { return AllowedAddress(url); }

private:
  std::function<void(const QString &)> FOnAlert;
};

} // namespace

bool AllowedWebAddress(const std::string &url) { return AllowedAddress(QUrl(QString::fromStdString(url))); }

TChromium::TChromium(QWidget *parent) : QWidget(parent) {
  FStallTimer.setSingleShot(true);
  FStallTimer.setInterval(kStallTimeoutMs);
  connect(&FStallTimer, &QTimer::timeout, this, [this] { StallTimeout(); });
}

TChromium::~TChromium() = default;

void TChromium::CreateBrowser() {
  if (FView) return;
  FView = new QWebEngineView(this);
  FPage = new TKestrovPage(KestrovWebProfile(), FView,
                           [this](const QString &msg) { emit OnJsAlert(msg.toStdString()); });
  FPage->setBackgroundColor(FBackground);
  FView->setPage(FPage);
  FView->setContextMenuPolicy(Qt::NoContextMenu);
  FView->setGeometry(rect());
  for (const std::string &script : FFrameScripts) InsertFrameScript(FPage, script);
  connect(FPage, &QWebEnginePage::loadStarted, this, [this] { LoadStarted(); });
  connect(FPage, &QWebEnginePage::loadFinished, this, [this](bool ok) { LoadFinished(ok); });
  // The render process can die (memory, crash); a blank view must not stay unnoticed.
  connect(FPage, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
            if (status != QWebEnginePage::NormalTerminationStatus) RenderProcessGone(code);
          });
  FView->show();
}

bool TChromium::Load(const std::string &url) {
  FStallRetried = false;
  FReloading = false;
  return StartLoad(url);
}

bool TChromium::StartLoad(const std::string &url) {
  CreateBrowser();
  FLoadedUrl = url;
  const QUrl address(QString::fromStdString(url));
  if (url.empty()) return true; // an empty address loads nothing, as an empty address would
  if (!AllowedAddress(address)) {
    if (FLog) FLog->WriteError(FName + " 拒绝打开地址 -》" + url);
    return false;
  }
  // Loading from the call on, so that a load that never even starts is watched too.
  FLoading = true;
  FStallTimer.start();
  FPage->load(address);
  return true;
}

bool TChromium::Reload() {
  if (FLoadedUrl.empty() || !FPage) return false;
  if (FReloading) {
    if (FLog) FLog->WriteError(FName + " 重新加载的页面进程又退出，不再加载 -》" + FLoadedUrl);
    return false;
  }
  if (FLog) FLog->WriteHint(FName + " 页面进程退出后重新加载 -》" + FLoadedUrl);
  FStallRetried = false;
  FReloading = true;
  return StartLoad(FLoadedUrl);
}

void TChromium::AddFrameScript(const std::string &script) {
  FFrameScripts.push_back(script);
  if (FPage) InsertFrameScript(FPage, script);
}

void TChromium::InsertFrameScript(QWebEnginePage *page, const std::string &script) {
  QWebEngineScript frameScript;
  frameScript.setName(QStringLiteral("kestrov-frame-script-%1").arg(page->scripts().count()));
  frameScript.setSourceCode(QString::fromStdString(script));
  // After the frame's load event, as a load end of the main frame would run it.
  frameScript.setInjectionPoint(QWebEngineScript::Deferred);
  frameScript.setWorldId(QWebEngineScript::MainWorld);
  frameScript.setRunsOnSubFrames(true);
  page->scripts().insert(frameScript);
}

void TChromium::ReleaseBrowser() {
  if (!FView) return;
  FStallTimer.stop();
  FLoading = false;
  FReloading = false;
  FLoadedUrl.clear();
  // Whatever the page still says on its way out (a load end, its process ending) is no
  // longer this browser's.
  FPage->disconnect(this);
  FView->hide();
  FView->deleteLater(); // the page is the view's child and goes with it
  FView = nullptr;
  FPage = nullptr;
}

void TChromium::LoadIfCreated(const std::string &url) {
  if (!FView) return;
  Load(url);
}

void TChromium::RunScript(const std::string &script) {
  if (!FPage) return;
  FPage->runJavaScript(QString::fromStdString(script));
}

void TChromium::SetBackgroundColour(const QColor &colour) {
  FBackground = colour;
  QPalette pal = palette();
  pal.setColor(QPalette::Window, colour);
  setPalette(pal);
  setAutoFillBackground(true);
  if (FPage) FPage->setBackgroundColor(colour);
}

void TChromium::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  if (FView) FView->setGeometry(rect());
}

void TChromium::LoadStarted() {
  FLoading = true;
  FStallTimer.start();
}

void TChromium::LoadFinished(bool ok) {
  FLoading = false;
  FReloading = false;
  FStallTimer.stop();
  emit OnLoadEnd(ok ? 0 : -1);
}

void TChromium::StallTimeout() {
  if (!FLoading) return;
  if (FLog) FLog->WriteError(FName + " 页面加载超时 -》" + FLoadedUrl);
  // A half-open connection may hold a load for ever; one fresh try often gets through.
  if (FStallRetried) return;
  FStallRetried = true;
  if (FLog) FLog->WriteHint(FName + " 页面加载超时，再试一次 -》" + FLoadedUrl);
  StartLoad(FLoadedUrl);
}

void TChromium::RenderProcessGone(int exitCode) {
  ++FRendererDeaths;
  FLoading = false;
  FStallTimer.stop();
  if (FLog) {
    FLog->WriteError(FName + " 页面进程退出 " + std::to_string(exitCode) + " 第" + std::to_string(FRendererDeaths) +
                     "次 -》" + FLoadedUrl);
  }
  emit OnRenderProcessGone();
}
