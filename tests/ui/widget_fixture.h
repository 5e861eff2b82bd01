#pragma once

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/ui/kelo_theme.h"
#include "app/ui/widgets/modal_layer.h"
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

// Waits until the topmost open layer of the window (a dialog, a sheet) is a T and
// returns it; nullptr when none comes.
template <typename T>
T* topLayer(QWidget* window) {
  T* layer = nullptr;
  waitUntil([&] {
    const QList<ModalLayer*> layers = ModalLayer::openLayers(window);
    layer = layers.isEmpty() ? nullptr : qobject_cast<T*>(layers.last());
    return layer != nullptr;
  });
  return layer;
}

// Presses Tab, as a user finding a control by keyboard, until `target` has the
// focus; false when it never comes.
inline bool tabTo(QWidget* target, int most = 16) {
  for (int i = 0; i < most && QApplication::focusWidget() != target; ++i)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  return QApplication::focusWidget() == target;
}

// The name assistive technology reads for a widget.
inline QString accessibleName(QWidget* w) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  return a ? a->text(QAccessible::Name) : QString();
}

// Every control a user can reach by Tab under `root` has a name for assistive technology.
inline void expectNamedControls(QWidget* root) {
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->isVisible() || !(w->focusPolicy() & Qt::TabFocus)) continue;
    EXPECT_FALSE(accessibleName(w).isEmpty()) << w->metaObject()->className() << " " << w->objectName().toStdString();
  }
}

// Types the text into the widget key by key, as a keyboard with any layout
// would (QTest::keyClicks knows only ASCII).
inline void typeText(QWidget* widget, const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
    i += n - 1;
  }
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
