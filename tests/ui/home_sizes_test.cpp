// The home page, the approval dialog and the security settings at window sizes
// from a small laptop split screen to a full HD screen: nothing lies on
// anything else, and every control can be brought into view whole (scrolling
// where the screen scrolls, never sideways on the home page).
#include <QAccessible>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/core/identity.h"
#include "app/ui/approval_dialog.h"
#include "app/ui/connect_box.h"
#include "app/ui/host_settings_sheet.h"
#include "app/ui/kelo_theme.h"
#include "app/ui/widgets/bottom_sheet.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/list_item.h"
#include "tests/support/qt_printers.h"
#include "tests/support/qt_test_main.h"
#include "tests/ui/home_fixture.h"
#include "tests/ui/layout_checks.h"

namespace kelo::test {
namespace {

const QString kViewerKey = QStringLiteral("sizes-viewer-key");

const QSize kSizes[] = {{380, 280}, {420, 640}, {600, 400}, {800, 600}, {1100, 720}, {1920, 1080}};

// With KELO_UI_SNAPSHOT_DIR set, the window is drawn in both looks at each size
// for a person to look at.
void saveLooks(QWidget* window, const QString& what) {
  const QString dir = qEnvironmentVariable("KELO_UI_SNAPSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  for (const KeloTheme* theme : {&KeloTheme::light(), &KeloTheme::dark()}) {
    theme->applyTo(*qApp);
    for (QWidget* w : QApplication::allWidgets()) {
      QEvent changed(QEvent::PaletteChange);
      QCoreApplication::sendEvent(w, &changed);
      w->update();
    }
    QApplication::processEvents();
    const QString look = theme->brightness() == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
    window->grab().save(QDir(dir).filePath(QStringLiteral("size-%1-%2x%3-%4.png")
                                               .arg(what)
                                               .arg(window->width())
                                               .arg(window->height())
                                               .arg(look)));
  }
  KeloTheme::light().applyTo(*qApp);
}

class HomeSizesTest : public HomePageTest {
 protected:
  // Resizes the window and lets the screens settle at the new size.
  void resizeTo(QSize size) {
    window->resize(size);
    ASSERT_TRUE(waitUntil([&] { return window->size() == size; })) << window->width() << "x" << window->height();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
  }
  QScrollArea* pageScroll() const { return page->findChild<QScrollArea*>(); }
};

TEST_F(HomeSizesTest, TheHomePageReflowsAtEverySize) {
  openPage();
  registeredId();
  ASSERT_TRUE(waitUntil([&] { return page->settingsButton()->isVisible(); }));
  for (const QSize size : kSizes) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    resizeTo(size);
    pageScroll()->verticalScrollBar()->setValue(0);
    EXPECT_EQ(pageScroll()->horizontalScrollBar()->maximum(), 0) << "the page scrolls sideways";
    // The header's settings button is on screen without any scrolling.
    const QRect settings = LayoutCheck::shownRect(page->settingsButton());
    EXPECT_EQ(settings.size(), page->settingsButton()->size()) << "the settings button is off screen";
    const QList<QWidget*> controls = LayoutCheck::controls(page);
    EXPECT_GT(controls.size(), 10);
    EXPECT_EQ(LayoutCheck::overlaps(controls, /*whole=*/true), QStringList());
    if (getenv("KELO_DEBUG_SIZES")) {
      QWidget* content = pageScroll()->widget();
      qWarning() << "content" << content->geometry() << "hfw" << content->heightForWidth(content->width())
                 << "viewport" << pageScroll()->viewport()->size() << "box" << page->connectBox()->geometry()
                 << page->connectBox()->heightForWidth(page->connectBox()->width()) << "max"
                 << pageScroll()->verticalScrollBar()->maximum();
    }
    EXPECT_EQ(LayoutCheck::unreachable(controls), QStringList());
    pageScroll()->verticalScrollBar()->setValue(0);
    saveLooks(window.get(), QStringLiteral("home"));
  }
}

TEST_F(HomeSizesTest, TheSecuritySettingsHoldAtEverySize) {
  openPage();
  registeredId();
  // A trusted device, so that its row shows too.
  runTask(Identity::trust(kViewerKey, QStringLiteral("Ayşe'nin dizüstü bilgisayarı")));
  ASSERT_TRUE(waitUntil([&] { return page->settingsButton()->isVisible(); }));
  QTest::mouseClick(page->settingsButton(), Qt::LeftButton);
  auto* sheet = topLayer<BottomSheet>(window.get());
  ASSERT_TRUE(sheet);
  auto* settings = qobject_cast<HostSettingsSheet*>(sheet->content());
  ASSERT_TRUE(settings);
  ASSERT_TRUE(waitUntil([&] { return settings->deviceItems().size() == 1; }));
  for (const QSize size : kSizes) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    resizeTo(size);
    ASSERT_TRUE(waitUntil([&] { return sheet->panel()->geometry().bottom() == window->height() - 1; }));
    EXPECT_LE(sheet->panel()->height(), window->height());
    const QList<QWidget*> controls = LayoutCheck::controls(sheet->panel());
    EXPECT_GT(controls.size(), 8);
    EXPECT_EQ(LayoutCheck::overlaps(controls), QStringList());
    EXPECT_EQ(LayoutCheck::unreachable(controls), QStringList());
    saveLooks(window.get(), QStringLiteral("settings"));
  }
  sheet->dismiss();
}

TEST_F(HomeSizesTest, TheApprovalDialogHoldsAtEverySize) {
  openPage();
  RequestingViewer& viewer =
      ask(QStringLiteral("Mehmet Yılmaz'ın iş bilgisayarı (muhasebe bölümü)"), {.dev = kViewerKey});
  ApprovalDialog* dialog = waitDialog(viewer);
  ASSERT_TRUE(dialog);
  for (const QSize size : kSizes) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    resizeTo(size);
    const QRect panel = dialog->panel()->geometry();
    EXPECT_TRUE(QRect(QPoint(0, 0), window->size()).contains(panel)) << panel.width() << "x" << panel.height();
    const QList<QWidget*> controls = LayoutCheck::controls(dialog->panel());
    EXPECT_GE(controls.size(), 6);
    EXPECT_EQ(LayoutCheck::overlaps(controls), QStringList());
    EXPECT_EQ(LayoutCheck::unreachable(controls), QStringList());
    // The answers are always on screen, whole, without scrolling.
    for (Button* answer : {dialog->allowButton(), dialog->refuseButton()}) {
      EXPECT_EQ(LayoutCheck::shownRect(answer).size(), answer->size()) << answer->text().toStdString();
      EXPECT_GE(answer->width(), answer->sizeHint().width()) << answer->text().toStdString();
    }
    saveLooks(window.get(), QStringLiteral("request"));
  }
  QTest::mouseClick(dialog->refuseButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return viewer.answered(); }));
}

}  // namespace
}  // namespace kelo::test
