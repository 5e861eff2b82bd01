#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace kelo {

class Button;

// The card the viewer page shows while the host's screen is locked: what is
// going on, and a field for the host user's password, which the page types
// into the lock screen. The panel keeps no password: the page takes the text
// and clears the field.
class LockPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 380;

  explicit LockPanel(QWidget* parent = nullptr);

  // "<name> kilitli", "Bilgisayar kilitli" while the name is unknown.
  void setHostName(const QString& name);
  QString title() const;
  QLineEdit* passwordField() const { return field_; }
  QLabel* explanation() const { return explanation_; }
  Button* unlockButton() const { return unlock_; }

 Q_SIGNALS:
  // The field was submitted or the button pressed.
  void unlockRequested();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* title_;
  QLabel* explanation_;
  QLineEdit* field_;
  Button* unlock_;
};

}  // namespace kelo
