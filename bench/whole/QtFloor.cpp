// What Qt alone costs in two of the terminal's states, full screen, as footprint.py's floor:
// a main picture in a plain widget window, and one notice page in one QWebEngineView. No
// libVLC, no link, no tool strip: whatever the terminal costs above these is its own.
//
//   QT_WIDGETS_RHI=1 bench_qt_floor picture
//   bench_qt_floor page http://127.0.0.1:PORT/notice.html?id=welcome
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QUrl>
#include <QWebEngineView>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char **argv) {
  if (argc < 2 || (std::strcmp(argv[1], "page") == 0 && argc < 3)) {
    std::fprintf(stderr, "usage: %s picture | page URL\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  const QSize size = QApplication::primaryScreen()->size();
  std::unique_ptr<QWidget> window;
  if (std::strcmp(argv[1], "page") == 0) {
    auto view = std::make_unique<QWebEngineView>();
    view->load(QUrl(QString::fromLocal8Bit(argv[2])));
    window = std::move(view);
  } else {
    QPixmap picture(size);
    picture.fill(QColor(0x1f, 0x5f, 0xa8));
    QPainter(&picture).drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("main picture"));
    auto label = std::make_unique<QLabel>();
    label->setPixmap(picture);
    window = std::move(label);
  }
  window->setGeometry(QRect(QPoint(0, 0), size));
  window->show();
  return app.exec();
}
