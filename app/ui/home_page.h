#pragma once

#include <QWidget>

namespace kelo {

// The first screen of the application.
class HomePage : public QWidget {
  Q_OBJECT
 public:
  explicit HomePage(QWidget* parent = nullptr);
};

}  // namespace kelo
