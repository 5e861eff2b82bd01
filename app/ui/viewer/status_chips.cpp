/*
 * Builds the text for, and paints, the two kinds of translucent chips shown over the video: a
 * one-line statistics chip and a file-transfer chip with a name, a bar and a megabyte line. Free
 * functions turn LinkStats and FileProgress into strings and a fraction. Each widget stores that
 * result, derives its size hint from it and paints it with the shared box and font helpers. The
 * statistics line is measured by tabularWidth and drawn by drawTabular with the same digit-cell
 * walk, so the hinted width equals the painted width. The quality colour and label for a round
 * trip are computed here too.
 */
#include "app/ui/viewer/status_chips.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "app/ui/kelo_theme.h"
#include "app/ui/widgets/type_scale.h"

namespace kelo {

namespace {

// Every chip's box is this translucent black with corners of kChipRadius.
const QColor kChipBackground(0, 0, 0, 140);
constexpr int kChipRadius = 8;
const QColor kGreen(0x34, 0xC7, 0x59);
const QColor kAmber(0xFF, 0xB3, 0x00);
const QColor kRed(0xFF, 0x3B, 0x30);

// Fixed notation with one decimal: 12.44 gives "12.4", 0 gives "0.0".
QString oneDecimal(double value) { return QString::number(value, 'f', 1); }

// Measuring and painting both call this with the same pixel size, so sizeHint and paintEvent see
// identical metrics.
QFont chipFont(int pixelSize) {
  QFont f = textFont(TextStyle::bodySmall);
  f.setPixelSize(pixelSize);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
  return f;
}

// Fills with no outline; the brush stays set to the chip colour, so callers set their own pen and
// brush after this.
void paintChipBox(QPainter& p, const QRectF& box) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kChipBackground);
  p.drawRoundedRect(box, kChipRadius, kChipRadius);
}

// The widest digit of a font: the cell of every digit in tabular figures.
int digitCell(const QFontMetrics& fm) {
  // Starts at 0 and keeps the largest advance of '0'..'9': advances of 7, 7 and 8 give a cell of
  // 8.
  int cell = 0;
  for (char c = '0'; c <= '9'; ++c) cell = std::max(cell, fm.horizontalAdvance(QLatin1Char(c)));
  return cell;
}

// Draws `text` from the left end of `box`, centred vertically, each digit
// centred in a cell of the widest digit's width.
void drawTabular(QPainter& p, const QRectF& box, const QString& text) {
  const QFontMetrics fm(p.font());
  const int cell = digitCell(fm);
  double x = box.left();
  qsizetype i = 0;
  // Alternates between one digit at a time and a maximal run of non-digits, advancing x by the
  // same amounts tabularWidth adds.
  while (i < text.size()) {
    if (text.at(i).isDigit()) {
      const QString digit(text.at(i));
      // A narrow digit such as "1" is centred in its cell, so a value changing from 11 to 88 keeps
      // every later piece in place.
      p.drawText(QRectF(x, box.top(), cell, box.height()), Qt::AlignCenter, digit);
      x += cell;
      ++i;
      continue;
    }
    qsizetype end = i;
    while (end < text.size() && !text.at(end).isDigit()) ++end;
    // Non-digits keep their natural width; only digits are forced into cells.
    const QString run = text.mid(i, end - i);
    const int w = fm.horizontalAdvance(run);
    // The rectangle is one pixel wider than the measured advance, so the run is not cut at the
    // rectangle's right edge.
    p.drawText(QRectF(x, box.top(), w + 1, box.height()), Qt::AlignLeft | Qt::AlignVCenter, run);
    // x moves by w, not w + 1, matching the width tabularWidth reports.
    x += w;
    i = end;
  }
}

}  // namespace

// The same walk as drawTabular without painting: with a cell of 8 and " FPS" 30 wide, "60 FPS" is
// 8 + 8 + 30 = 46.
int StatsChip::tabularWidth(const QFontMetrics& fm, const QString& text) {
  const int cell = digitCell(fm);
  int width = 0;
  qsizetype i = 0;
  while (i < text.size()) {
    if (text.at(i).isDigit()) {
      width += cell;
      ++i;
      continue;
    }
    qsizetype end = i;
    while (end < text.size() && !text.at(end).isDigit()) ++end;
    width += fm.horizontalAdvance(text.mid(i, end - i));
    i = end;
  }
  return width;
}

QString statsText(const LinkStats& s) {
  const QString dot = QStringLiteral(" · ");
  // lround rounds halves away from zero: 59.5 FPS shows as 60.
  QString text = QString::number(std::lround(s.fps)) + QStringLiteral(" FPS") + dot;
  text += QString::number(std::lround(s.rttMs)) + QStringLiteral(" ms") + dot;
  // kbps is divided by 1000: 12 400 kbps becomes "12.4 Mbps".
  text += oneDecimal(s.kbps / 1000.0) + QStringLiteral(" Mbps") + dot;
  // QChar 0x00D7 is the multiplication sign between width and height.
  text += QString::number(s.frameWidth) + QChar(0x00D7) + QString::number(s.frameHeight) + dot;
  if (!s.codec.isEmpty()) text += s.codec + dot;
  text += s.route;
  // The loss piece is added only from one lost packet up; the route piece is added every time.
  if (s.packetsLost >= 1) text += QStringLiteral(" · kayıp ") + QString::number(s.packetsLost);
  return text;
}

// Only exactly 0 counts as unmeasured, falling back to onSurface when the scheme's outline is
// invalid. 39.9 is green, 40 amber and 100 red.
QColor qualityColor(double rttMs, const ColorScheme& scheme) {
  if (rttMs == 0) return scheme.outline.isValid() ? scheme.outline : scheme.onSurface;
  if (rttMs < 40) return kGreen;
  if (rttMs < 100) return kAmber;
  return kRed;
}

// 23.5 gives "24 ms", the same rounding statsText uses.
QString qualityLabel(double rttMs) { return QString::number(std::lround(rttMs)) + QStringLiteral(" ms"); }

FileChipText fileChipText(const FileProgress& p) {
  constexpr double kMiB = 1048576.0;
  FileChipText t;
  t.name = (p.incoming ? QStringLiteral("⬇ ") : QStringLiteral("⬆ ")) + p.name;
  // The fraction is clamped, so got beyond size gives 1; a size of 0 or less gives 0 instead of a
  // division.
  t.fraction = p.size > 0 ? std::clamp(double(p.got) / double(p.size), 0.0, 1.0) : 0.0;
  // Bytes are divided by 1 048 576: got 1 572 864 of 10 485 760 reads "1.5 / 10.0 MB".
  t.bytes = oneDecimal(double(p.got) / kMiB) + QStringLiteral(" / ") + oneDecimal(double(p.size) / kMiB) +
            QStringLiteral(" MB");
  return t;
}

// --- statistics chip ------------------------------------------------------------------

StatsChip::StatsChip(QWidget* parent) : QWidget(parent) {
  // Pointer events pass through to the video below, and the translucent background lets the video
  // show around the rounded corners.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  setAccessibleName(QStringLiteral("Bağlantı bilgisi"));
}

void StatsChip::setStats(const LinkStats& stats) {
  const QString text = statsText(stats);
  // Identical text returns early, so a once-a-second update with unchanged figures causes no
  // relayout or repaint.
  if (text == text_) return;
  text_ = text;
  setAccessibleDescription(text_);
  // text_ is set first because sizeHint reads it; adjustSize then resizes at once, since the chip
  // is positioned by hand rather than by a layout.
  updateGeometry();
  adjustSize();
  update();
}

QSize StatsChip::sizeHint() const {
  const QFontMetrics fm(chipFont(12));
  // 10 px padding left and right, matching the adjusted rectangle in paintEvent, and 5 px above
  // and below.
  return {tabularWidth(fm, text_) + 20, fm.height() + 10};
}

void StatsChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintChipBox(p, rect());
  p.setFont(chipFont(12));
  p.setPen(Qt::white);
  // Only the horizontal padding is applied here; drawTabular centres each piece vertically in the
  // full height.
  drawTabular(p, QRectF(rect()).adjusted(10, 0, -10, 0), text_);
}

// --- file chip ------------------------------------------------------------------------

FileChip::FileChip(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  // The width is fixed, so only the height comes from sizeHint.
  setFixedWidth(kWidth);
}

// Unlike StatsChip, there is no equality check: every call resizes and repaints.
void FileChip::setProgress(const FileProgress& progress) {
  content_ = fileChipText(progress);
  setAccessibleName(content_.name);
  setAccessibleDescription(content_.bytes);
  adjustSize();
  update();
}

QSize FileChip::sizeHint() const {
  const int line = QFontMetrics(chipFont(12)).height();
  const int small = QFontMetrics(chipFont(11)).height();
  // Mirrors paintEvent top to bottom: 10 padding, name line, 6 gap, 4 px track, 6 gap, small line,
  // 10 padding.
  return {kWidth, 10 + line + 6 + 4 + 6 + small + 10};
}

void FileChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintChipBox(p, rect());
  // 12 px side padding leaves an inner width of 196 within the 220 px chip.
  const QRect inner = rect().adjusted(12, 10, -12, -10);
  const QFont nameFont = chipFont(12);
  const int line = QFontMetrics(nameFont).height();
  p.setFont(nameFont);
  p.setPen(Qt::white);
  p.drawText(QRect(inner.left(), inner.top(), inner.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(nameFont).elidedText(content_.name, Qt::ElideRight, inner.width()));

  const QRectF track(inner.left(), inner.top() + line + 6, inner.width(), 4);
  // The track and the bar are fills only: the text's pen would outline them.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 60));
  p.drawRoundedRect(track, 2, 2);
  // The bar width is track width × fraction: 196 × 0.15 = 29.4 px; at 0 nothing is drawn over the
  // track.
  if (content_.fraction > 0) {
    // The theme's primary colour is read at each paint.
    p.setBrush(KeloTheme::current().colors().primary);
    p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * content_.fraction, track.height()), 2, 2);
  }

  const QFont small = chipFont(11);
  p.setFont(small);
  // The megabyte line is white at alpha 178 of 255, dimmer than the name.
  p.setPen(QColor(255, 255, 255, 178));
  p.drawText(QRect(inner.left(), int(track.bottom()) + 6, inner.width(), QFontMetrics(small).height()),
             Qt::AlignLeft | Qt::AlignVCenter, content_.bytes);
}

}  // namespace kelo
