// The home page, the approval dialog and the security settings at window sizes
// from a small laptop split screen to a full HD screen: nothing lies on
// anything else, and every control can be brought into view whole (scrolling
// where the screen scrolls, never sideways on the home page).
#include <QAccessible>
#include <QDir>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/core/identity/identity.h"
#include "app/ui/widgets/dialog.h"
#include "app/ui/widgets/modal_layer.h"
#include "base/async.h"
#include "app/ui/approval_dialog.h"
#include "app/ui/connect_box.h"
#include "app/ui/host_settings_sheet.h"
#include "app/ui/kelo_theme.h"
#include "app/ui/widgets/bottom_sheet.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/check_box.h"
#include "app/ui/widgets/clamped_label.h"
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
  // Without the directory nothing is drawn, and the look the test runs in is never changed.
  const QString dir = qEnvironmentVariable("KELO_UI_SNAPSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  for (const KeloTheme* theme : {&KeloTheme::light(), &KeloTheme::dark()}) {
    theme->applyTo(*qApp);
    // A palette-change event is sent to every widget so that widgets that react to it redraw in
    // the look just applied before the grab.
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
  // Back to the light look, so the rest of the test runs in the look it started in.
  KeloTheme::light().applyTo(*qApp);
}

// Each test resizes the same window through a list of sizes in order, so anything a screen keeps
// from one size is carried into the next check.
class HomeSizesTest : public HomePageTest {
 protected:
  // Resizes the window and lets the screens settle at the new size.
  void resizeTo(QSize size) {
    window->resize(size);
    // The window system may apply the size later, so the test waits for it. On a timeout the
    // message shows the size the window actually reached.
    ASSERT_TRUE(waitUntil([&] { return window->size() == size; })) << window->width() << "x" << window->height();
    // Events are processed, then posted LayoutRequest events are flushed, then events are
    // processed again. Layouts that post further requests while settling are finished before
    // anything is measured.
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
  }
  // The first QScrollArea found under the page is taken to be the page's own scroll.
  QScrollArea* pageScroll() const { return page->findChild<QScrollArea*>(); }
};

TEST_F(HomeSizesTest, TheHomePageReflowsAtEverySize) {
  openPage();
  registeredId();
  ASSERT_TRUE(waitUntil([&] { return page->settingsButton()->isVisible(); }));
  for (const QSize size : kSizes) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    resizeTo(size);
    // Back to the top, so the settings button is measured with no scrolling at all.
    pageScroll()->verticalScrollBar()->setValue(0);
    // A horizontal maximum of 0 means the content fits the viewport's width.
    EXPECT_EQ(pageScroll()->horizontalScrollBar()->maximum(), 0) << "the page scrolls sideways";
    // The header's settings button is on screen without any scrolling.
    const QRect settings = LayoutCheck::shownRect(page->settingsButton());
    // The shown part of the button has the button's full size only if none of it is clipped.
    EXPECT_EQ(settings.size(), page->settingsButton()->size()) << "the settings button is off screen";
    const QList<QWidget*> controls = LayoutCheck::controls(page);
    EXPECT_GT(controls.size(), 10);
    EXPECT_EQ(LayoutCheck::overlaps(controls, /*whole=*/true), QStringList());
    // Debug output only, turned on by KELO_DEBUG_SIZES; it prints the content's height for its
    // width against the viewport and the scroll range.
    if (getenv("KELO_DEBUG_SIZES")) {
      QWidget* content = pageScroll()->widget();
      qWarning() << "content" << content->geometry() << "hfw" << content->heightForWidth(content->width())
                 << "viewport" << pageScroll()->viewport()->size() << "box" << page->connectBox()->geometry()
                 << page->connectBox()->heightForWidth(page->connectBox()->width()) << "max"
                 << pageScroll()->verticalScrollBar()->maximum();
    }
    EXPECT_EQ(LayoutCheck::unreachable(controls), QStringList());
    // Reset to the top so the saved pictures show the page from its start.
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
  // The one trusted device's row must be listed before the sheet is measured, or the row would be
  // missing from the controls.
  ASSERT_TRUE(waitUntil([&] { return settings->deviceItems().size() == 1; }));
  for (const QSize size : kSizes) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    resizeTo(size);
    // The sheet rises into place over time. It has settled when its panel's last row is the
    // window's last row: a QRect's bottom is top + height - 1, so at 800x600 that is 599.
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
    // The whole panel must lie inside the window at every size, even 380x280.
    EXPECT_TRUE(QRect(QPoint(0, 0), window->size()).contains(panel)) << panel.width() << "x" << panel.height();
    const QList<QWidget*> controls = LayoutCheck::controls(dialog->panel());
    EXPECT_GE(controls.size(), 6);
    EXPECT_EQ(LayoutCheck::overlaps(controls), QStringList());
    EXPECT_EQ(LayoutCheck::unreachable(controls), QStringList());
    // The answers are always on screen, whole, without scrolling.
    for (Button* answer : {dialog->allowButton(), dialog->refuseButton()}) {
      EXPECT_EQ(LayoutCheck::shownRect(answer).size(), answer->size()) << answer->text().toStdString();
      // An answer button may not be squeezed below the width its text asks for.
      EXPECT_GE(answer->width(), answer->sizeHint().width()) << answer->text().toStdString();
    }
    saveLooks(window.get(), QStringLiteral("request"));
  }
  QTest::mouseClick(dialog->refuseButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return viewer.answered(); }));
}

// What a dialog or sheet makes of the window's size: where its panel stands
// and how far what scrolls in it can scroll.
struct Shape {
  // The panel's geometry in the layer.
  QRect panel;
  // The vertical scroll maximum of each visible scroll area in the panel, in the order
  // findChildren returns them.
  QList<int> scrollRanges;
  bool operator==(const Shape&) const = default;
};

Shape shapeOf(ModalLayer* layer) {
  Shape shape{layer->panel()->geometry(), {}};
  // Only visible scroll areas count, so hidden ones cannot make two shapes differ.
  for (QScrollArea* scroll : layer->panel()->findChildren<QScrollArea*>())
    if (scroll->isVisible()) shape.scrollRanges << scroll->verticalScrollBar()->maximum();
  return shape;
}

std::ostream& operator<<(std::ostream& out, const Shape& shape) {
  out << shape.panel.x() << "," << shape.panel.y() << " " << shape.panel.width() << "x" << shape.panel.height()
      << " scrolls";
  for (int range : shape.scrollRanges) out << " " << range;
  return out;
}

// Sizes a user goes through with a dialog or sheet open: down to the smallest
// and back up, to the largest and back down.
const QSize kGrowAndShrink[] = {{1100, 720}, {380, 280}, {800, 600}, {1100, 720}, {380, 280},  {1920, 1080},
                                {420, 640},  {600, 400}, {380, 280}, {1100, 720}, {1920, 1080}, {800, 600}};

// A screen resized through kGrowAndShrink must end each step in the same shape as the same screen
// opened afresh at that size. Its layout must depend only on the current size, not on the sizes it
// passed through.
TEST_F(HomeSizesTest, DialogsAndSheetsLayThemselvesOutAgainAsTheWindowGrowsOrShrinks) {
  // Each screen, how it is opened, and the same screen opened afresh over it
  // (which knows only the window's size it opens at).
  struct Screen {
    const char* name;
    std::function<ModalLayer*()> open;
    std::function<ModalLayer*()> fresh;
    std::function<void()> answer = {};  // closes the screen after its sizes, where another waits behind it
  };
  openPage();
  registeredId();
  runTask(Identity::trust(kViewerKey, QStringLiteral("Ayşe'nin dizüstü bilgisayarı")));
  ASSERT_TRUE(waitUntil([&] { return page->settingsButton()->isVisible(); }));
  // Opens the settings sheet with the settings button. It returns null unless the sheet shows the
  // one trusted device's row.
  const auto settingsSheet = [&]() -> ModalLayer* {
    page->settingsButton()->click();
    auto* sheet = topLayer<BottomSheet>(window.get());
    auto* settings = sheet ? qobject_cast<HostSettingsSheet*>(sheet->content()) : nullptr;
    if (!settings || !waitUntil([&] { return settings->deviceItems().size() == 1; })) return nullptr;
    return sheet;
  };
  // Presses the password button of every open settings sheet. It returns the top dialog only if
  // that dialog was not already open, so a dialog already in place is never handed back as the new
  // one.
  const auto passwordDialog = [&]() -> ModalLayer* {
    const QList<ModalLayer*> open = ModalLayer::openLayers(window.get());
    for (ModalLayer* layer : open)
      if (auto* sheet = qobject_cast<BottomSheet*>(layer))
        if (auto* settings = qobject_cast<HostSettingsSheet*>(sheet->content())) settings->passwordButton()->click();
    auto* dialog = topLayer<Dialog>(window.get());
    return dialog && !open.contains(dialog) ? dialog : nullptr;
  };
  // Holds the latest approval dialog and becomes null once that dialog is deleted; the end of the
  // test checks it.
  QPointer<ApprovalDialog> approval;
  const auto askAs = [&](const QString& viewerName, const QString& deviceKey) {
    // The inner lambda copies the name and key, because askAs's parameters are gone by the time
    // the screen is opened.
    return [&, viewerName, deviceKey]() -> ModalLayer* {
      RequestingViewer& viewer = ask(viewerName, {.dev = deviceKey});
      approval = waitDialog(viewer);
      return approval.data();
    };
  };
  const auto freshApproval = [&]() -> ModalLayer* {
    // A second dialog for the same request; spawn runs its ask task so that it shows.
    auto* fresh = new ApprovalDialog(page, approval->request());
    spawn(fresh->ask(), QStringLiteral("fresh dialog"));
    return fresh;
  };
  const Screen screens[] = {
      // A short device name leaves the dialog as wide as its longest line of
      // text, which wraps once a scroll bar takes its share of that width.
      {"the approval dialog from a short name", askAs(QStringLiteral("vm"), QStringLiteral("k2")), freshApproval,
       [&] { QTest::mouseClick(approval->refuseButton(), Qt::LeftButton); }},
      {"the approval dialog", askAs(QStringLiteral("Mehmet Yılmaz'ın iş bilgisayarı (muhasebe bölümü)"),
                                     QStringLiteral("k")),
       freshApproval},
      {"the security settings", settingsSheet, settingsSheet},
      {"the password dialog over them", passwordDialog, passwordDialog},
  };
  // A sheet has risen to its place; a dialog stands in it at once.
  const auto settled = [&](ModalLayer* layer) {
    return waitUntil([&] {
      // A dialog counts as settled at once; only a sheet is waited for until its panel reaches the
      // window's bottom row.
      return !qobject_cast<BottomSheet*>(layer) || layer->panel()->geometry().bottom() == window->height() - 1;
    });
  };
  for (const Screen& screen : screens) {
    SCOPED_TRACE(screen.name);
    // Each screen opens at the first size of the sequence, so every screen starts from the same
    // window.
    resizeTo(kGrowAndShrink[0]);
    QPointer<ModalLayer> layer = screen.open();
    ASSERT_TRUE(layer);
    for (const QSize size : kGrowAndShrink) {
      SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
      resizeTo(size);
      ASSERT_TRUE(settled(layer));
      const Shape after = shapeOf(layer);
      // The fresh copy knows only the current size; it is compared with the resized screen and
      // then closed.
      QPointer<ModalLayer> fresh = screen.fresh();
      ASSERT_TRUE(fresh);
      ASSERT_TRUE(settled(fresh));
      QApplication::processEvents();
      EXPECT_EQ(after, shapeOf(fresh)) << "as opened afresh at this size";
      fresh->dismiss();
      // The fresh copy must be gone before the older screen's controls are checked, so that it no
      // longer covers them.
      ASSERT_TRUE(waitGone(fresh));
      EXPECT_EQ(LayoutCheck::unreachable(LayoutCheck::controls(layer->panel())), QStringList());
    }
    if (screen.answer) {
      screen.answer();
      ASSERT_TRUE(waitGone(layer));
    }
  }
  // The approval dialog left open has its request refused before the test ends.
  if (approval) QTest::mouseClick(approval->refuseButton(), Qt::LeftButton);
}

TEST_F(HomeSizesTest, ThePasswordDialogKeepsItsTitleAndTheFocusedFieldInView) {
  openPage();
  registeredId();
  ASSERT_TRUE(waitUntil([&] { return page->settingsButton()->isVisible(); }));
  resizeTo({800, 600});
  QTest::mouseClick(page->settingsButton(), Qt::LeftButton);
  auto* sheet = topLayer<BottomSheet>(window.get());
  ASSERT_TRUE(sheet);
  auto* settings = qobject_cast<HostSettingsSheet*>(sheet->content());
  ASSERT_TRUE(settings);
  settings->passwordButton()->click();
  auto* dialog = topLayer<Dialog>(window.get());
  // The top dialog must not be the sheet itself, which shows the password dialog really opened.
  ASSERT_TRUE(dialog && dialog != static_cast<ModalLayer*>(sheet));
  auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("NewPassword"));
  ASSERT_TRUE(field);
  ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
  ClampedLabel* title = nullptr;
  // The title is the ClampedLabel whose text equals the dialog's title; if several match, the last
  // one found is kept.
  for (auto* label : dialog->panel()->findChildren<ClampedLabel*>())
    if (label->text() == dialog->title()) title = label;
  ASSERT_TRUE(title);
  // Whether the whole of a widget shows inside the window.
  const auto whole = [&](const QWidget* w) {
    // Shown whole, and also inside the window's own rectangle.
    return LayoutCheck::shownRect(w).size() == w->size() && QRect(QPoint(0, 0), window->size()).contains(LayoutCheck::shownRect(w));
  };
  for (const QSize size : kGrowAndShrink) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    resizeTo(size);
    // Arrived from the keyboard as well as at the size.
    for (const bool tabbed : {false, true}) {
      SCOPED_TRACE(tabbed ? "tabbed back to the field" : "resized with the focus in it");
      if (tabbed) {
        // One Tab moves the focus off the field. The body is then scrolled to its top, and up to
        // four more Tabs must bring the focus back to the field.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_FALSE(field->hasFocus());
        dialog->body()->verticalScrollBar()->setValue(0);
        for (int i = 0; i < 4 && !field->hasFocus(); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(field->hasFocus());
      }
      // The field may be scrolled into view only after it gets the focus, so this is waited for
      // rather than checked at once.
      EXPECT_TRUE(waitUntil([&] { return whole(field); }))
          << "the field shows " << LayoutCheck::shownRect(field).height() << " of " << field->height() << " px";
      EXPECT_TRUE(whole(title)) << "the title shows " << LayoutCheck::shownRect(title).height() << " of "
                                << title->height() << " px";
      for (Button* action : dialog->actions()) EXPECT_TRUE(whole(action)) << action->text().toStdString();
    }
    saveLooks(window.get(), QStringLiteral("password"));
  }
  dialog->dismiss();
  sheet->dismiss();
}

}  // namespace
}  // namespace kelo::test
