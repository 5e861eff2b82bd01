#pragma once

#include <QWidget>

class QHBoxLayout;

namespace kelo {

class ClampedLabel;

// Material's list item: a leading element (an icon, an avatar), a title with an
// optional supporting text below it, and trailing controls at the right end. It
// is at least 56 pixels high with one line of text and 72 with two. On a narrow
// row the text keeps half of the room (or what it needs, when less) and the
// trailing controls make do with the rest, wrapping when they can (a row of
// buttons in a FlowLayout). The item itself takes no focus; its controls do.
class ListItem : public QWidget {
  Q_OBJECT
 public:
  explicit ListItem(QWidget* leading = nullptr, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  void setSubtitle(const QString& subtitle);
  QString title() const;
  QString subtitle() const;
  ClampedLabel* titleLabel() const { return title_; }
  ClampedLabel* subtitleLabel() const { return subtitle_; }

  // Adds a control (or a group of them) at the right end, after those added before.
  void addTrailing(QWidget* widget);
  QWidget* leading() const { return leading_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateMinimumHeight();
  void shareWidth();

  QWidget* leading_;
  ClampedLabel* title_;
  ClampedLabel* subtitle_;
  QHBoxLayout* row_;
  QList<QWidget*> trailing_;
};

}  // namespace kelo
