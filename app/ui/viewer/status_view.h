#pragma once

#include <QWidget>

class QLabel;

namespace kelo {

class Button;
class IconLabel;
class ProgressSpinner;

// What the viewer page shows while there is no picture: a centred column with
// an indicator (a progress spinner while something is under way, else an icon),
// the text in white at 70 % and, when asked for, the "Tekrar dene" button.
class StatusView : public QWidget {
  Q_OBJECT
 public:
  explicit StatusView(QWidget* parent = nullptr);

  // A turning arc and the text.
  void showProgress(const QString& text);
  // An icon (40 px, in the given colour) and the text, with or without the retry button.
  void showIcon(const QString& iconName, const QColor& color, const QString& text, bool retry);

  QString text() const;
  bool spinning() const;
  QString iconName() const;
  Button* retryButton() const { return retry_; }

 Q_SIGNALS:
  void retryClicked();

 private:
  ProgressSpinner* spinner_;
  IconLabel* icon_;
  QLabel* text_;
  Button* retry_;
};

}  // namespace kelo
