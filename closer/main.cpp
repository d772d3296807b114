#include "frmCMain.h"

#include <QCoreApplication>

// No window and no arguments: ends every running terminal about 100 ms after the start.
int main(int argc, char *argv[]) {
  QCoreApplication app(argc, argv);
  TForm1 form;
  form.FormCreate();
  return app.exec();
}
