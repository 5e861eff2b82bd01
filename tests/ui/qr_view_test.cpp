#include "app/ui/widgets/qr_view.h"

#include <QProcess>
#include <QTemporaryDir>

#include "tests/support/qt_printers.h"
#include "tests/ui/widget_fixture.h"

namespace kelo {
namespace {

// Reads the QR code in a picture with zbarimg; the decoded text, or an error note.
QString decode(const QImage& image) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("qr.png"));
  if (!image.save(path)) return QStringLiteral("<cannot save>");
  QProcess zbar;
  zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sdisable"),
                                         QStringLiteral("-Sqrcode.enable"), path});
  if (!zbar.waitForFinished(30000) || zbar.exitCode() != 0)
    return QStringLiteral("<zbarimg: %1>").arg(QString::fromUtf8(zbar.readAllStandardError()));
  QString text = QString::fromUtf8(zbar.readAllStandardOutput());
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  return text;
}

class QrViewTest : public test::WindowTest {};

// The code is read back from the screen as a phone would see it: on the card
// it sits on, in the light and the dark theme, with nothing but its own white box
// as quiet zone.
TEST_F(QrViewTest, WhatIsDrawnReadsBackAsTheText) {
  const QString texts[] = {
      QStringLiteral("https://kelo.example/app/#123456789"),
      QStringLiteral("https://remote.example.org/app/?id=987654321&name=%C3%A7al%C4%B1%C5%9Fma"),
      QStringLiteral("https://kelo.example/app/?id=123456789&t=") + QStringLiteral("x").repeated(150),
      QStringLiteral("123"),
  };
  for (const KeloTheme* theme : {&KeloTheme::light(), &KeloTheme::dark()}) {
    theme->applyTo(*qApp);
    for (const QString& text : texts) {
      SCOPED_TRACE(text.toStdString());
      QWidget card;
      card.setAutoFillBackground(true);
      QPalette pal = card.palette();
      pal.setColor(QPalette::Window, theme->colors().surfaceContainerLow);
      card.setPalette(pal);
      card.resize(200, 200);
      auto* view = new QrView(text, &card);
      view->move(38, 38);
      view->resize(view->sizeHint());
      EXPECT_EQ(view->size(), QSize(124, 124));
      EXPECT_EQ(decode(card.grab().toImage()), text);
    }
  }
}

TEST_F(QrViewTest, LevelLInTheSmallestVersion) {
  // Byte-mode capacities at level L: version 1 holds 17 bytes, version 2 holds 32
  // (at level M version 1 holds only 14); 18 bytes need version 2.
  const struct {
    QString text;
    int version;
  } cases[] = {
      {QStringLiteral("https://a.b/c?d=e"), 1},    // 17 bytes
      {QStringLiteral("https://a.b/c?d=ef"), 2},   // 18 bytes
      // The digits go in numeric mode, which keeps this 35-character link in version 2.
      {QStringLiteral("https://kelo.example/app/#123456789"), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    QrView view(c.text);
    EXPECT_EQ(view.version(), c.version);
    EXPECT_EQ(view.moduleCount(), 17 + 4 * c.version);
  }
}

TEST_F(QrViewTest, ModulesFillTheCodeSquareInsideTheWhitePadding) {
  QrView view(QStringLiteral("https://kelo.example/app/#123456789"));
  view.resize(view.sizeHint());
  const QImage image = view.grab().toImage();
  const int pad = QrView::kPadding;
  // The top-left finder pattern starts at the code's corner; the padding is white.
  EXPECT_EQ(image.pixelColor(pad, pad), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(pad + QrView::kCodeSize - 1, pad), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(pad, pad + QrView::kCodeSize - 1), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(pad - 1, pad + 10), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(pad + 10, pad + QrView::kCodeSize), QColor(Qt::white));
  // Rounded corners leave the very corner to what lies beneath.
  EXPECT_LT(image.pixelColor(0, 0).alpha(), 255);

  QrView empty;
  EXPECT_EQ(empty.version(), 0);
  EXPECT_EQ(empty.moduleCount(), 0);
}

}  // namespace
}  // namespace kelo
