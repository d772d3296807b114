#include "FramePointPlayPages.h"

#include "uLog.h"
#include "uWebSDK.h"

TFramePointPlayPage::TFramePointPlayPage(TLog &log, QWidget *parent) : QWidget(parent), FLog(log) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
}

void TFramePointPlayPage::LoadCatalogue() {
  ++FLoadCount;
  FLog.WriteHint("点播列表（页面未装入）-》" + (FSDK ? FSDK->GetVideoUrl() : std::string()));
}
