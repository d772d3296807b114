#pragma once

#include <functional>
#include <string>

#include <QWidget>

#include "uMyRecords.h"

class TLog;
class TWebSDK;

// The on-demand catalogue frame as far as the main window needs it. Until the catalogue
// page arrives it only notes in the log which address it would load. GUI thread only;
// the log and the SDK object outlive the frame.
class TFramePointPlayPage : public QWidget {
  Q_OBJECT
public:
  explicit TFramePointPlayPage(TLog &log, QWidget *parent = nullptr);

  void SetWebSDK(const TWebSDK *sdk) { FSDK = sdk; }
  void SetOnChoose(std::function<void(const TServerMsg &)> callback) { FOnChoose = std::move(callback); }
  void SetOnLoadError(std::function<void(const std::string &)> callback) { FOnLoadError = std::move(callback); }
  void LoadCatalogue();

  int LoadCount() const { return FLoadCount; }

private:
  TLog &FLog;
  const TWebSDK *FSDK = nullptr;
  std::function<void(const TServerMsg &)> FOnChoose;
  std::function<void(const std::string &)> FOnLoadError;
  int FLoadCount = 0;
};
