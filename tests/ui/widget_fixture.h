#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/ui/kelo_theme.h"
#include "tests/support/qt_test_main.h"

namespace kelo::test {

// A shown, active window with a text field in it, in the light theme; the
// screens' widgets open over it.
// Waits until an object that removes itself (deleteLater) is gone; deletions
// asked for outside any event loop are carried out here.
template <typename T>
bool waitGone(const QPointer<T>& object) {
  return waitUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return object.isNull();
  });
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KeloTheme::light().applyTo(*qApp);
    window = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(window.get());
    field = new QLineEdit();
    field->setAccessibleName(QStringLiteral("field"));
    column->addWidget(field);
    column->addStretch(1);
    window->resize(800, 600);
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }));
    field->setFocus();
  }
  void TearDown() override { window.reset(); }

  std::unique_ptr<QWidget> window;
  QLineEdit* field = nullptr;
};

}  // namespace kelo::test
