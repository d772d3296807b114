#include "FrmMains.h"

#include <QApplication>

// No arguments: the package address comes from Update.ini beside the executable.
int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  // The title the task bar shows; a display name would be appended to the caption.
  QCoreApplication::setApplicationName(QStringLiteral("Vantri发布客户端升级下载"));
  TForm1 form;
  form.show();
  return app.exec();
}
