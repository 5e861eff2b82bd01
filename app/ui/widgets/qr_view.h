#pragma once

#include <vector>

#include <QWidget>

namespace kelo {

// A QR code of a text (a link) for a phone's camera: error correction level L in
// the smallest version that holds the text, black square modules without gaps,
// drawn `codeSize` pixels square on a white box with rounded corners whose inner
// padding is the code's only quiet zone. Shows only the white box while the text
// is empty or cannot be encoded. Its tooltip is also its accessible name.
class QrView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCodeSize = 112;
  static constexpr int kPadding = 6;
  static constexpr int kRadius = 12;

  explicit QrView(const QString& text = {}, QWidget* parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString& text);

  // The QR version (1..40) of the code shown, 0 when none; and its modules per side.
  int version() const { return version_; }
  int moduleCount() const { return modules_; }
  // Whether the module at (x, y) is dark.
  bool isDark(int x, int y) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QString text_;
  int version_ = 0;
  int modules_ = 0;
  std::vector<bool> dark_;
};

}  // namespace kelo
