#pragma once

#include <QFrame>
#include <QValidator>

class QLineEdit;

namespace kelo {

class Button;
class ClampedLabel;

// Lets through only the digits 0 to 9 and the blank: other characters, typed or
// pasted, are dropped and the rest of the text stays.
class IdInputFilter : public QValidator {
  Q_OBJECT
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

// The home page's card for reaching another computer: the ID field with
// "Bağlan" beside it, and below them "Parola ile bağlan (gözetimsiz erişim)" and
// "Sadece dosya gönder". The box only reports what the user asked for; the home
// page checks the ID and connects.
class ConnectBox : public QFrame {
  Q_OBJECT
 public:
  explicit ConnectBox(QWidget* parent = nullptr);

  QLineEdit* idField() const { return field_; }
  Button* connectButton() const { return connect_; }
  Button* passwordButton() const { return password_; }
  Button* quickSendButton() const { return quickSend_; }

 Q_SIGNALS:
  // The field was submitted (Enter) or "Bağlan" pressed, with the field's text.
  void connectRequested(const QString& text);
  void passwordConnectRequested();
  void quickSendRequested();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyColors();

  QLineEdit* field_;
  Button* connect_;
  Button* password_;
  Button* quickSend_;
  QAction* computerIcon_;
};

}  // namespace kelo
