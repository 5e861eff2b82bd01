#pragma once

#include <QWidget>

namespace kelo {

class Button;
class ClampedLabel;
class IconButton;

// The look of a notice: Material's snackbar, a raised box in the inverse surface
// colour at the bottom of the window with the text, the action (if any) and a
// close button for notices that stay until dismissed. Notices places it.
class NoticeBar : public QWidget {
  Q_OBJECT
 public:
  explicit NoticeBar(QWidget* window);

  void present(const QString& text, const QString& actionLabel, int maxLines, bool closable);

  ClampedLabel* label() const { return label_; }
  Button* actionButton() const { return action_; }
  IconButton* closeButton() const { return close_; }

  // The bar's size for a window `available` pixels wide.
  QSize sizeFor(int available) const;
  // The rectangle of the visible box inside the bar (the rest holds its shadow).
  QRect boxRect() const;

 Q_SIGNALS:
  void actionClicked();
  void closeClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  ClampedLabel* label_;
  Button* action_;
  IconButton* close_;
};

}  // namespace kelo
