#include "FrameNotifyPages.h"

#include "uAppStatus.h"
#include "Background.h"
#include "Chromium.h"
#include "uLog.h"

#include <QResizeEvent>

std::string NoticeAddress(const std::string &url, int32_t width, int32_t height) {
  const char *lead = url.find('?') != std::string::npos ? "&w=" : "?w=";
  return url + lead + std::to_string(width) + "&h=" + std::to_string(height);
}

TFrameNotifyPage::TFrameNotifyPage(TLog &log, QWidget *parent) : QWidget(parent), FLog(log) {
  SetBackground(this, Qt::white);

  FPnlCur = new QWidget(this);
  FPnlPre = new QWidget(this);
  FWbNotify = new TChromium(FPnlCur);
  FWbNotifyPre = new TChromium(FPnlPre);
  NameByRole();
  for (TChromium *browser : {FWbNotify, FWbNotifyPre}) {
    browser->SetLog(&FLog);
    connect(browser, &TChromium::OnJsAlert, this, [this](const std::string &message) { wbNotifyJsAlert(message); });
    connect(browser, &TChromium::OnRenderProcessGone, this, [this, browser] { RenderProcessGone(browser); });
  }
  InitLayout();
}

void TFrameNotifyPage::InitLayout() {
  for (QWidget *panel : {FPnlCur, FPnlPre}) panel->setGeometry(rect());
  FWbNotify->setGeometry(FPnlCur->rect());
  FWbNotifyPre->setGeometry(FPnlPre->rect());
  Restack();
}

void TFrameNotifyPage::Restack() {
  // "Hidden" pnlPre stays shown beneath pnlCur so that its browser keeps rendering.
  FPnlPre->show();
  FPnlCur->show();
  FPnlCur->raise();
}

void TFrameNotifyPage::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  for (QWidget *panel : {FPnlCur, FPnlPre}) panel->setGeometry(rect());
  FWbNotify->setGeometry(FPnlCur->rect());
  FWbNotifyPre->setGeometry(FPnlPre->rect());
}

void TFrameNotifyPage::SetPageSize(int32_t width, int32_t height) {
  FPageWidth = width;
  FPageHeight = height;
}

void TFrameNotifyPage::PreLoad(const TServerMsg &task) {
  FLog.WriteHint("******预加载公告 -》" + task.Url);
  FPreloadedUrl = task.Url;
  FPreloadFresh = FWbNotifyPre->Load(task.Url) && !task.Url.empty();
}

void TFrameNotifyPage::ShowNotice(const TServerMsg &task) {
  if (AppStatus().Closing) return;
  FLog.WriteHint("******开始公告任务 -》" + task.Url);
  // A start that finds no fresh pre-load of its address (a repeated start, the same notice
  // sent again after a reconnection) loads afresh: a swap would bring back an older notice.
  if (task.Url == FPreloadedUrl && FPreloadFresh) {
    FPreloadFresh = false;
    FRefused = false;
    std::swap(FPnlCur, FPnlPre);
    std::swap(FWbNotify, FWbNotifyPre);
    NameByRole();
    Restack();
    return;
  }
  FRefused = !FWbNotify->Load(NoticeAddress(task.Url, FPageWidth, FPageHeight));
  if (FRefused) {
    // Whatever the front browser showed before is not this notice.
    FWbNotify->Load("about:blank");
    FLog.WriteHint("******公告地址被拒绝，显示主画面 -》" + task.Url);
  }
}

void TFrameNotifyPage::Sleep() {
  FPreloadFresh = false;
  FWbNotify->ReleaseBrowser();
  FWbNotifyPre->ReleaseBrowser();
}

bool TFrameNotifyPage::Asleep() const { return !FWbNotify->BrowserCreated(); }

void TFrameNotifyPage::NameByRole() {
  FWbNotify->SetName("wbNotify");
  FWbNotifyPre->SetName("wbNotifyPre");
}

// Both browsers share one render process: a death takes the page in front and the one
// loading behind together, and each is judged on its own.
void TFrameNotifyPage::RenderProcessGone(TChromium *browser) {
  if (AppStatus().Closing) return;
  if (browser == FWbNotify) {
    if (!FRefused && (!FNoticeDue || FNoticeDue())) browser->Reload();
  } else if (FPreloadFresh) {
    // Still to be swapped in: a dead page there would come to the front.
    browser->Reload();
  }
}

void TFrameNotifyPage::wbNotifyJsAlert(const std::string &message) {
  // Texts stay UTF-8 inside the program; GBK is only the file encoding.
  emit OnMessage(message);
}
