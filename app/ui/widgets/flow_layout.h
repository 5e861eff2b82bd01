#pragma once

#include <QLayout>
#include <QList>

namespace kelo {

// Lays its widgets out in a row that wraps onto further rows when the width runs
// out (rows of buttons), `spacing` pixels apart across and `runSpacing` pixels
// between rows. Each row is aligned to the left or to the right.
class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int spacing = 8, int runSpacing = 8);
  ~FlowLayout() override;
  FlowLayout(const FlowLayout&) = delete;
  FlowLayout& operator=(const FlowLayout&) = delete;

  // Qt::AlignLeft (the default) or Qt::AlignRight for every row.
  void setRowAlignment(Qt::Alignment alignment);

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Places the items in `rect` (only measures when `apply` is false); returns the height used.
  int arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  int spacing_;
  int runSpacing_;
  Qt::Alignment rowAlignment_ = Qt::AlignLeft;
};

}  // namespace kelo
