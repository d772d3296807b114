#pragma once

#include <QString>
#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class TImageButton;
struct TIniParams;

// The settings dialog: server address and port, terminal number, password and the two
// behaviour switches, edited straight in the shared settings object. Borderless, on top,
// 385 by 345, centred on the screen, created hidden. What it asks of the data module
// (save, drop the schedule, log in again) it says through signals; whoever creates it
// connects them. GUI thread only.
class TSettingForm : public QWidget {
  Q_OBJECT
public:
  // params must outlive the window.
  explicit TSettingForm(TIniParams &params, QWidget *parent = nullptr);
  ~TSettingForm() override;

  // Handlers, public so that a click and a test run the same code.
  void btnOkClick();
  void btnCancelClick();
  void btnCloseClick();

signals:
  // The settings object was changed and is to be written to Setting.ini.
  void SaveSettingsRequested();
  // Host, Port, SvrUser or Password changed: the schedule is emptied (first), then the
  // terminal logs in again with the new values (second).
  void ResetScheduleRequested();
  void ReloginRequested();

protected:
  // A modal information box; virtual so that a test subclass takes the text instead.
  virtual void ShowMessage(const QString &text);

  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

  QWidget *Panel2 = nullptr;
  QLabel *Label3 = nullptr;
  TImageButton *btnClose = nullptr;
  QWidget *Panel5 = nullptr;
  QLabel *Label5 = nullptr;
  QLineEdit *edtHost = nullptr;
  QLabel *Label4 = nullptr;
  QLineEdit *edtPort = nullptr;
  QWidget *Panel3 = nullptr;
  QLabel *Label2 = nullptr;
  QLineEdit *edtUser = nullptr;
  QLabel *Label1 = nullptr;
  QLineEdit *edtPassword = nullptr;
  QCheckBox *cbAppAutoHide = nullptr;
  QCheckBox *cbLoopPointPlay = nullptr;
  QWidget *Panel1 = nullptr;
  TImageButton *btnOK = nullptr;
  TImageButton *btnCancel = nullptr;

private:
  void BuildLayout();
  void FormShow();
  bool CheckHost();
  bool CheckPort();
  // Left button held over the header: the window manager moves the window.
  void Panel2MouseMove();

  TIniParams &FParams;
};
