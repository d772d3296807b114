#include "FramePointPlayPages.h"

#include "Background.h"
#include "BoundedJson.h"
#include "Chromium.h"
#include "uLog.h"
#include "uWebSDK.h"

#include <QMetaMethod>

std::string GetStreamUrl(const std::string &alertText) {
  // A page may alert anything; a text that does not parse, or nests deeper than any choice
  // of the catalogue, names no address.
  constexpr int kMaxAlertDepth = 16;
  const nlohmann::json value = ParseBoundedJson(alertText, kMaxAlertDepth);
  if (value.is_discarded() || !value.is_object()) return {};
  const auto data = value.find("data");
  if (data == value.end() || !data->is_object()) return {};
  for (const char *name : {"RTMP", "RTMP_H", "RTMP_SH"}) {
    const auto member = data->find(name);
    if (member != data->end() && member->is_string() && !member->get_ref<const std::string &>().empty()) {
      return member->get<std::string>();
    }
  }
  return {};
}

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
