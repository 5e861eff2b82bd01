/*
 * Encodes the text into a grid of dark and light modules once, when the text changes, and paints
 * that grid on demand. setText runs the encoder, copies each module into a flat row-major vector
 * and frees the encoder's result. paintEvent reads that vector through isDark and draws each
 * horizontal run of dark modules as one black rectangle on a rounded white box. An empty or
 * unencodable text leaves version and module count at zero, so painting stops after the box.
 */
#include "app/ui/widgets/qr_view.h"

#include <QEvent>
#include <QPainter>
#include <qrencode.h>

namespace kelo {

QrView::QrView(const QString& text, QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TranslucentBackground);
  setText(text);
}

void QrView::setText(const QString& text) {
  // A repeated text is skipped only when its last encoding succeeded or it is empty, so the same
  // text that failed before is encoded again.
  if (text == text_ && (version_ > 0 || text.isEmpty())) return;
  text_ = text;
  version_ = 0;
  modules_ = 0;
  dark_.clear();
  if (!text.isEmpty()) {
    const QByteArray bytes = text.toUtf8();
    // Version 0 asks the encoder for the smallest version that holds the text.
    QRcode* code = QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    if (code) {
      version_ = code->version;
      modules_ = code->width;
      dark_.resize(static_cast<size_t>(modules_) * static_cast<size_t>(modules_));
      // Only bit 0 of each byte marks a dark module; index i is y * modules + x, the order isDark
      // reads back.
      for (size_t i = 0; i < dark_.size(); ++i) dark_[i] = (code->data[i] & 1) != 0;
      QRcode_free(code);
    }
  }
  update();
}

bool QrView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTipChange) setAccessibleName(toolTip());
  return QWidget::event(event);
}

bool QrView::isDark(int x, int y) const {
  // Coordinates outside the grid read as light instead of indexing past the vector.
  if (x < 0 || y < 0 || x >= modules_ || y >= modules_) return false;
  return dark_[static_cast<size_t>(y) * static_cast<size_t>(modules_) + static_cast<size_t>(x)];
}

QSize QrView::sizeHint() const { return {kCodeSize + 2 * kPadding, kCodeSize + 2 * kPadding}; }

void QrView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
  if (modules_ == 0) return;

  // Module edges fall on whole device pixels and neighbours share them, so no
  // gap or seam opens between modules at any scale.
  p.setRenderHint(QPainter::Antialiasing, false);
  const qreal dpr = devicePixelRatioF();
  const QRectF code((width() - kCodeSize) / 2.0, (height() - kCodeSize) / 2.0, kCodeSize, kCodeSize);
  const auto edge = [&](qreal origin, int i) {
    // Maps module boundary i to a logical coordinate rounded to the device pixel grid: with 21
    // modules at ratio 1 from origin 6, boundaries fall at 6, 11, 17, so modules are 5 or 6 pixels
    // wide.
    return std::round((origin + kCodeSize * static_cast<qreal>(i) / modules_) * dpr) / dpr;
  };
  p.setBrush(Qt::black);
  for (int y = 0; y < modules_; ++y) {
    const qreal top = edge(code.top(), y);
    const qreal bottom = edge(code.top(), y + 1);
    for (int x = 0; x < modules_;) {
      if (!isDark(x, y)) {
        ++x;
        continue;
      }
      // One rectangle for each run of dark modules in the row.
      int end = x + 1;
      while (end < modules_ && isDark(end, y)) ++end;
      p.drawRect(QRectF(QPointF(edge(code.left(), x), top), QPointF(edge(code.left(), end), bottom)));
      x = end;
    }
  }
}

}  // namespace kelo
