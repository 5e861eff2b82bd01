#pragma once

#include <QWidget>

namespace kelo {

// Material's divider: a 1-pixel line in the outline-variant colour across the
// available width.
class Divider : public QWidget {
  Q_OBJECT
 public:
  explicit Divider(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kelo
