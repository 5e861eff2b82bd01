/*
 * Lays items out left to right and starts a new row whenever the next item would pass the
 * available width. arrange() does the work both ways: it only measures for heightForWidth(), and
 * it places items for setGeometry(). sizeHint() reports a single row and minimumSize() the widest
 * item alone. The layout owns its items and deletes them when it is destroyed.
 */
#include "app/ui/widgets/flow_layout.h"

#include <QWidget>

namespace kelo {

FlowLayout::FlowLayout(QWidget* parent, int spacing, int runSpacing)
    : QLayout(parent), spacing_(spacing), runSpacing_(runSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::setRowAlignment(Qt::Alignment alignment) {
  rowAlignment_ = alignment;
  // Drops the cached layout so the next pass places the rows again with the new alignment.
  invalidate();
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
  // An out-of-range index gives null, which is what stops the destructor's takeAt(0) loop once the
  // list is empty.
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::sizeHint() const {
  // One row holding everything.
  int w = 0;
  int h = 0;
  int shown = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize s = item->sizeHint();
    w += s.width() + (shown++ > 0 ? spacing_ : 0);
    h = std::max(h, s.height());
  }
  const QMargins m = contentsMargins();
  return QSize(w, h).grownBy(m);
}

QSize FlowLayout::minimumSize() const {
  // As narrow as the widest item, each on a row of its own.
  QSize size;
  for (QLayoutItem* item : items_)
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size.grownBy(m);
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  struct Placed {
    QLayoutItem* item;
    QSize size;
  };
  QList<Placed> row;
  int rowWidth = 0;
  int rowHeight = 0;
  int y = area.y();
  const auto flush = [&] {
    if (row.isEmpty()) return;
    // A right-aligned row starts where its width ends flush with the right edge: with area x 0 and
    // width 400 (right 399), a row 250 wide starts at 150.
    int x = rowAlignment_ & Qt::AlignRight ? area.right() + 1 - rowWidth : area.x();
    if (apply) {
      for (const Placed& p : row) {
        // Items shorter than their row stand in its middle.
        p.item->setGeometry(QRect(QPoint(x, y + (rowHeight - p.size.height()) / 2), p.size));
        x += p.size.width() + spacing_;
      }
    }
    y += rowHeight + runSpacing_;
    row.clear();
    rowWidth = 0;
    rowHeight = 0;
  };
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    QSize s = item->sizeHint();
    // The hint is capped to the area's width, but never below the item's minimum. With hint 300
    // and minimum 120, an area 200 wide gives 200, and an area 100 wide gives 120, which
    // overflows.
    s.setWidth(std::min(s.width(), std::max(item->minimumSize().width(), area.width())));
    // An item whose height follows its width (a button whose label wraps) grows taller.
    if (item->hasHeightForWidth()) s.setHeight(item->heightForWidth(s.width()));
    // A row wraps only when it already holds something, so an item wider than the area gets a row
    // of its own rather than an empty row before it.
    if (!row.isEmpty() && rowWidth + spacing_ + s.width() > area.width()) flush();
    rowWidth += (row.isEmpty() ? 0 : spacing_) + s.width();
    rowHeight = std::max(rowHeight, s.height());
    row.append({item, s});
  }
  flush();
  // After the last row, y has moved one runSpacing too far. With rows 40 and 30 high and
  // runSpacing 8, y ends at 86 and 78 is used. With no shown items it stays at 0.
  const int used = y == area.y() ? 0 : y - runSpacing_ - area.y();
  const QMargins m = contentsMargins();
  return used + m.top() + m.bottom();
}

}  // namespace kelo
