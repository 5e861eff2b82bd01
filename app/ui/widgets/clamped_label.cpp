/*
 * Lays out wrapped text at a given width and keeps at most maxLines_ lines, ending the last kept
 * line with an ellipsis when more text remains. linesAt() does the layout and is called both by
 * heightForWidth() for sizing and by paintEvent() for drawing, so the two agree on the lines.
 * Setters that change the lines call updateGeometry() and update(), while colour and alignment
 * only repaint.
 */
#include "app/ui/widgets/clamped_label.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include "app/ui/widgets/accessible_roles.h"

namespace kelo {

ClampedLabel::ClampedLabel(const QString& text, QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setAttribute(Qt::WA_TranslucentBackground);
  // Text to be read, not an empty pane.
  setAccessibleRole(this, QAccessible::StaticText);
  setText(text);
}

void ClampedLabel::setText(const QString& text) {
  text_ = text;
  setAccessibleName(text);
  updateGeometry();
  update();
}

void ClampedLabel::setMaxLines(int lines) {
  // A negative limit becomes 0, which means no limit.
  maxLines_ = std::max(0, lines);
  updateGeometry();
  update();
}

void ClampedLabel::setColor(ThemeColor color) {
  color_ = color;
  update();
}

void ClampedLabel::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

QStringList ClampedLabel::linesAt(int width) const {
  QStringList lines;
  if (text_.isEmpty() || width <= 0) return lines;
  QString text = text_;
  // Turning newlines into line separators keeps every paragraph in one QTextLayout, which breaks a
  // line at each separator; the separator is stripped from each line's text below.
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(text, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    const int start = line.textStart();
    // With maxLines_ 3, this branch runs once two lines are kept, so the third line is the last
    // one.
    if (maxLines_ > 0 && lines.size() == maxLines_ - 1) {
      // The last line allowed. When more text follows, it shows the rest of its
      // paragraph cut with an ellipsis, or the whole paragraph and an ellipsis.
      const bool more = layout.createLine().isValid();
      const QString lineText = text.mid(start, line.textLength()).remove(QChar::LineSeparator).trimmed();
      if (!more) {
        lines << lineText;
        break;
      }
      const QFontMetrics fm = fontMetrics();
      const QString ellipsis(QChar(0x2026));
      // The rest of this paragraph, from the line's start to the next separator or to the end of
      // the text.
      qsizetype end = text.indexOf(QChar::LineSeparator, start);
      QString paragraph = text.mid(start, end < 0 ? -1 : end - start).trimmed();
      if (fm.horizontalAdvance(paragraph) > width) {
        lines << fm.elidedText(paragraph, Qt::ElideRight, width);
      } else {
        while (!paragraph.isEmpty() && fm.horizontalAdvance(paragraph + ellipsis) > width) paragraph.chop(1);
        lines << paragraph.trimmed() + ellipsis;
      }
      break;
    }
    lines << text.mid(start, line.textLength()).remove(QChar::LineSeparator).trimmed();
  }
  layout.endLayout();
  return lines;
}

int ClampedLabel::heightForWidth(int width) const {
  // An empty text or a zero width still reserves one line's height.
  const int n = std::max<qsizetype>(1, linesAt(width).size());
  return n * fontMetrics().lineSpacing();
}

QSize ClampedLabel::sizeHint() const {
  // One line as wide as the text's longest paragraph, up to a readable measure.
  int natural = 0;
  for (const QString& paragraph : text_.split(QLatin1Char('\n')))
    natural = std::max(natural, fontMetrics().horizontalAdvance(paragraph));
  // Unless the 480 cap narrows it, this width puts each paragraph on one line, so the hinted
  // height is one line per paragraph.
  const int width = std::min(natural + 1, 480);
  return {width, heightForWidth(width)};
}

QSize ClampedLabel::minimumSizeHint() const { return {fontMetrics().averageCharWidth() * 4, fontMetrics().lineSpacing()}; }

void ClampedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  QColor c = color_.resolve();
  if (!isEnabled()) c = withAlpha(c, 0.38);
  p.setPen(c);
  p.setFont(font());
  const int lineHeight = fontMetrics().lineSpacing();
  const QStringList lines = linesAt(width());
  int y = 0;
  // Vertical centring: at height 60 with two 20-pixel lines, drawing starts at y = 10; otherwise
  // the lines start at the top.
  if (alignment_ & Qt::AlignVCenter) y = (height() - static_cast<int>(lines.size()) * lineHeight) / 2;
  for (const QString& line : lines) {
    p.drawText(QRect(0, y, width(), lineHeight), static_cast<int>((alignment_ & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter), line);
    y += lineHeight;
  }
}

void ClampedLabel::changeEvent(QEvent* event) {
  // A new font changes line spacing and wrapping, so the widget asks its layout to query its size
  // again.
  if (event->type() == QEvent::FontChange) updateGeometry();
  QWidget::changeEvent(event);
}

}  // namespace kelo
