#include "FramePointPlayPages.h"

#include "Background.h"
#include "Chromium.h"
#include "StreamUrl.h"
#include "uLog.h"
#include "uWebSDK.h"

#include <QMetaMethod>

TFramePointPlayPage::TFramePointPlayPage(TLog &log, QWidget *parent) : QWidget(parent), FLog(log) {
  SetBackground(this, Qt::white);
  wbPointPlay = new TChromium(this);
  wbPointPlay->SetLog(&FLog);
  wbPointPlay->SetName("wbPointPlay");
  connect(wbPointPlay, &TChromium::OnJsAlert, this,
          [this](const std::string &message) { wbPointPlayJsAlert(message); });
  // The catalogue is wanted while its panel is on screen.
  connect(wbPointPlay, &TChromium::OnRenderProcessGone, this, [this] {
    if (isVisible()) wbPointPlay->Reload();
  });
}

void TFramePointPlayPage::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  wbPointPlay->setGeometry(rect());
}

// The browser exists once the frame has been shown for the first time, as a control's
// window exists once its parent is shown.
void TFramePointPlayPage::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  wbPointPlay->CreateBrowser();
}

void TFramePointPlayPage::LoadCatalogue() {
  wbPointPlay->LoadIfCreated(FSDK ? FSDK->GetVideoUrl() : std::string());
}

void TFramePointPlayPage::wbPointPlayJsAlert(const std::string &message) {
  // The text arrives in UTF-8; the log writes it in the ANSI code page itself.
  FLog.WriteHint("点击点播列表回传参数 -》" + message);
  if (!isSignalConnected(QMetaMethod::fromSignal(&TFramePointPlayPage::OnChoose))) return;
  const std::string url = GetStreamUrl(message);
  if (!url.empty()) {
    TServerMsg task;
    task.Action = TAction::Show;
    task.Kind = TKind::Point;
    task.Url = url;
    emit OnChoose(task);
  } else {
    emit OnLoadError(message);
  }
}
