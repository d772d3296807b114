/*
 * A hidden object whose timer, started by FormCreate, kills every KestrovShow process after 100 ms
 * and then quits the event loop.
 */
#include "frmCMain.h"

#include "ExeNames.h"
#include "uUtils.h"

#include <QCoreApplication>

TForm1::TForm1(QObject *parent) : QObject(parent), Timer1(new QTimer(this)) {
  setObjectName("Form1");
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
}

void TForm1::FormCreate() { Timer1->start(); }

void TForm1::Timer1Timer() {
  EndProcessByName(ExeName("KestrovShow"));
  QCoreApplication::quit();
}
