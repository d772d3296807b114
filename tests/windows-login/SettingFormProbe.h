#pragma once

#include "FrmSettings.h"

#include <QString>

#include <string>
#include <vector>

// The settings window with its components opened to the tests and its message boxes
// taken as texts (a modal box would wait for a person): a test-only subclass.
class TSettingFormProbe : public TSettingForm {
public:
  using TSettingForm::TSettingForm;

  using TSettingForm::btnCancel;
  using TSettingForm::btnClose;
  using TSettingForm::btnOK;
  using TSettingForm::cbAppAutoHide;
  using TSettingForm::cbLoopPointPlay;
  using TSettingForm::edtHost;
  using TSettingForm::edtPassword;
  using TSettingForm::edtPort;
  using TSettingForm::edtUser;
  using TSettingForm::Label3;
  using TSettingForm::Panel1;
  using TSettingForm::Panel2;
  using TSettingForm::Panel3;
  using TSettingForm::Panel5;

  std::vector<std::string> Messages;

protected:
  void ShowMessage(const QString &text) override { Messages.push_back(text.toStdString()); }
};
