// kelo-probe-window: a small window that end-to-end tests and benchmarks put on
// a private X display to see what reaches it, as another program of the
// desktop would. Every event it reports is one line on standard output.
//
//   kelo-probe-window field X Y W H COLOUR
//       a text field filling a window of that colour; reports "press X Y" (screen
//       coordinates) for each mouse press, "focus" when it gets the keyboard
//       and "text TEXT" whenever its text changes
//   kelo-probe-window drag X Y W H COLOUR FILE
//       a window of that colour from which FILE can be dragged, as from a file
//       manager; reports "dragging" once the drag starts, "action N" whenever
//       the target under the pointer changes what it would do (a Qt::DropAction)
//       and "dropped N" when the drag ends
//
// Both report "ready" once the window is shown.

#include <QApplication>
#include <QDrag>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>
#include <QUrl>
#include <cstdio>

namespace {

void report(const QString& line) {
  std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
  std::fflush(stdout);
}

class Field : public QLineEdit {
 protected:
  void mousePressEvent(QMouseEvent* event) override {
    const QPoint at = event->globalPosition().toPoint();
    report(QStringLiteral("press %1 %2").arg(at.x()).arg(at.y()));
    QLineEdit::mousePressEvent(event);
  }
  void focusInEvent(QFocusEvent* event) override {
    report(QStringLiteral("focus"));
    QLineEdit::focusInEvent(event);
  }
};

class DragSource : public QWidget {
 public:
  explicit DragSource(QString file) : file_(std::move(file)) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override { pressedAt_ = event->position().toPoint(); }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!(event->buttons() & Qt::LeftButton) || dragging_) return;
    if ((event->position().toPoint() - pressedAt_).manhattanLength() < QApplication::startDragDistance()) return;
    dragging_ = true;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(file_)});
    drag->setMimeData(data);
    QObject::connect(drag, &QDrag::actionChanged, this,
                     [](Qt::DropAction action) { report(QStringLiteral("action %1").arg(int(action))); });
    report(QStringLiteral("dragging"));
    const Qt::DropAction result = drag->exec(Qt::CopyAction);
    report(QStringLiteral("dropped %1").arg(int(result)));
    dragging_ = false;
  }

 private:
  QString file_;
  QPoint pressedAt_;
  bool dragging_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  const QString mode = args.value(1);
  if (args.size() < 7 || (mode != QLatin1String("field") && mode != QLatin1String("drag")) ||
      (mode == QLatin1String("drag") && args.size() < 8)) {
    std::fprintf(stderr, "usage: kelo-probe-window field|drag X Y W H COLOUR [FILE]\n");
    return 2;
  }
  const QRect geometry(args[2].toInt(), args[3].toInt(), args[4].toInt(), args[5].toInt());
  const QString colour = args[6];
  std::unique_ptr<QWidget> window;
  if (mode == QLatin1String("field")) {
    auto* field = new Field;
    field->setFrame(false);
    QFont font = field->font();
    font.setPixelSize(geometry.height() / 6);
    field->setFont(font);
    QObject::connect(field, &QLineEdit::textChanged, [](const QString& text) { report(QStringLiteral("text ") + text); });
    window.reset(field);
  } else {
    window.reset(new DragSource(args[7]));
  }
  window->setWindowFlag(Qt::FramelessWindowHint);
  window->setAutoFillBackground(true);
  window->setStyleSheet(QStringLiteral("background: %1; color: black;").arg(colour));
  window->setGeometry(geometry);
  window->show();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!window->windowHandle() || !window->windowHandle()->isExposed()) return;
    poll.stop();
    report(QStringLiteral("ready"));
  });
  poll.start(10);
  return app.exec();
}
