// The keyboard belongs to the remote computer while its screen is shown:
// what the viewer pressed there is released when the screen stops getting the
// keyboard, clicks on the page's controls leave the keyboard with the screen,
// and what belonged to a session goes with it.
#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "app/ui/chat_panel.h"
#include "app/ui/viewer/held_input.h"
#include "app/ui/viewer/lock_panel.h"
#include "app/ui/viewer/shortcut_bar.h"
#include "app/ui/viewer/status_chips.h"
#include "app/ui/viewer/video_surface.h"
#include "app/ui/widgets/bottom_sheet.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/dialog.h"
#include "app/ui/widgets/modal_layer.h"
#include "app/ui/widgets/strip_scroll_area.h"
#include "tests/ui/layout_checks.h"
#include "tests/ui/viewer_page/page_fixture.h"

namespace kelo::test {
namespace {

using namespace std::chrono_literals;

// Returns the topmost open modal layer over `over` if it is a Dialog. It returns nullptr when no
// layer is open or the top layer is of another kind.
Dialog* openDialog(QWidget* over) {
  const auto layers = ModalLayer::openLayers(over);
  return layers.isEmpty() ? nullptr : qobject_cast<Dialog*>(layers.last());
}

// A notch of the ordinary (vertical) mouse wheel over a widget, down or up.
void wheel(QWidget* w, bool down) {
  // The centre of the widget, used in its own coordinates and mapped to global for the event.
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  // 120 is one wheel notch in Qt's angle-delta units, and a negative y means scrolling down. The
  // pixel delta is empty and the event is not inverted.
  QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, down ? -120 : 120), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  // The event is sent directly, so the widget handles it before this returns.
  QApplication::sendEvent(w, &e);
}

// Whether `item` lies wholly inside the visible part of a scrolling row.
bool wholeInView(const StripScrollArea* row, const QWidget* item) {
  // The item's rectangle in viewport coordinates, found by mapping its top-left corner.
  const QRect r(item->mapTo(row->viewport(), QPoint(0, 0)), item->size());
  // True only if the whole rectangle fits, so a control cut by either edge counts as out of view.
  return row->viewport()->rect().contains(r);
}

class KeysAndFocusTest : public ViewerPageTest {
 protected:
  // A connected page whose video area has the keyboard, the host's input taken.
  VideoSurface* connectedSurface() {
    // Returns nullptr at the first step that fails, so callers assert on the result.
    if (connectPage().isEmpty()) return nullptr;
    VideoSurface* surface = page->videoSurface();
    // The surface must hold keyboard focus before the test starts pressing keys.
    if (!waitUntil([&] { return surface->hasFocus(); })) return nullptr;
    // Takes the input gathered while connecting, so each test sees only its own messages.
    takeInput();
    return surface;
  }
  // The host's input once `count` releases have come in all.
  QStringList inputAfterReleases(size_t count) {
    // Waits until the key and mouse releases of the whole test reach `count`, which callers keep
    // as a running total, then takes what arrived. A timeout is not treated as an error here: the
    // input is taken either way.
    waitUntil([&] { return ctl("ku").size() + ctl("mu").size() >= count; });
    return takeInput();
  }
};

TEST_F(KeysAndFocusTest, WhatIsHeldOnTheHostIsReleasedWhenTheScreenStopsGettingTheKeyboard) {
  VideoSurface* surface = connectedSurface();
  ASSERT_TRUE(surface);
  FrameSource frames(surface->renderer());
  ASSERT_TRUE(frames.show(QSize(1280, 720)));
  // A second top-level window, so the page's window can lose activation to it.
  QWidget elsewhere;  // another window of the desktop
  elsewhere.resize(200, 100);

  struct Way {
    const char* what;
    std::function<void()> leave;
    std::function<void()> comeBack;
  };
  // The three ways the surface stops getting the keyboard, each with the step that restores it for
  // the next round.
  const Way ways[] = {
      {"the focus moves to another widget of the page", [&] { page->typeField()->setFocus(Qt::TabFocusReason); },
       [] {}},
      {"another window takes the keyboard",
       [&] {
         elsewhere.show();
         elsewhere.activateWindow();
         // setActiveWindow is called as well, so Qt regards the other window as active without
         // waiting for the window system.
         QApplication::setActiveWindow(&elsewhere);
       },
       [&] {
         elsewhere.hide();
         window->activateWindow();
         QApplication::setActiveWindow(window.get());
       }},
      {"the page is hidden, as its tab is left", [&] { page->hide(); }, [&] { page->show(); }},
  };
  size_t releases = 0;
  size_t presses = 0;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    // Each round starts by giving the surface focus again.
    surface->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return surface->hasFocus(); }));
    QTest::keyPress(surface, Qt::Key_Alt);
    QTest::keyPress(surface, Qt::Key_Shift, Qt::AltModifier);
    // Alt, then Shift with Alt held, then the right button: three presses the host must later see
    // released.
    QTest::mousePress(surface, Qt::RightButton, Qt::NoModifier, QPoint(300, 200));
    ++presses;
    // presses is a running total, like the release count.
    ASSERT_TRUE(waitUntil([&] { return ctl("md").size() >= presses; }));
    // The page tracks held keys in press order: 226 for Alt first, then 225 for Shift.
    EXPECT_EQ(page->held().keys(), (QList<int>{226, 225}));
    way.leave();
    // Leaving must bring three releases: the button and the two keys.
    releases += 3;
    const QStringList got = inputAfterReleases(releases);
    ASSERT_GE(got.size(), 3) << got.join(QLatin1Char('|')).toStdString();
    // Releases come in reverse press order: the right button first, then Shift, then Alt.
    EXPECT_EQ(got.mid(got.size() - 3), (QStringList{"mu 1", "ku 225", "ku 226"}))
        << "the button and the keys go up, the latest first: " << got.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(page->held().empty());
    way.comeBack();
    // The user lets go of what the host has already released.
    QTest::mouseRelease(surface, Qt::RightButton, Qt::NoModifier, QPoint(300, 200));
    // One more release is counted for this, and the input is taken so the next round starts clean.
    releases += 1;
    inputAfterReleases(releases);
  }
}

TEST_F(KeysAndFocusTest, ClicksOnTheControlsLeaveTheKeyboardWithTheRemoteScreen) {
  VideoSurface* surface = connectedSurface();
  ASSERT_TRUE(surface);
  ViewerToolbar* bar = page->toolbar();
  // Toolbar controls take focus by Tab only and not by a click, so clicking them leaves focus
  // where it was.
  for (QWidget* button : bar->visibleControls())
    EXPECT_EQ(button->focusPolicy(), Qt::TabFocus) << button->toolTip().toStdString() << ": reached by Tab, not by a click";

  struct Click {
    const char* what;
    std::function<QWidget*()> button;
    bool flipsDrawing;
  };
  // The pen button is listed twice, turning drawing on and then off again.
  const Click clicks[] = {
      {"Panoyu gönder", [&] { return bar->clipboardButton(); }, false},
      {"the pen, on", [&] { return bar->drawButton(); }, true},
      {"the pen, off", [&] { return bar->drawButton(); }, true},
      {"the microphone", [&] { return bar->micButton(); }, false},
  };
  size_t typed = 0;
  for (const Click& c : clicks) {
    SCOPED_TRACE(c.what);
    // The drawing state before the click, used to check that only the pen flips it.
    const bool drawing = page->drawMode();
    QTest::mouseClick(c.button(), Qt::LeftButton);
    EXPECT_EQ(page->drawMode(), c.flipsDrawing ? !drawing : drawing);
    ASSERT_TRUE(waitUntil([&] { return surface->hasFocus(); })) << "the keyboard stays with the remote screen";
    // Space and "45" reach the host and press nothing here.
    const bool drawingNow = page->drawMode();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("45"));
    // Three keys per round: Space, 4 and 5.
    typed += 3;
    ASSERT_TRUE(waitUntil([&] { return ctl("ku").size() >= typed; }));
    const QStringList got = takeInput();
    // The last six messages are the three keys in the order typed, each down then up: 44 for
    // Space, then 33 and 34 for the digits.
    EXPECT_EQ(got.mid(got.size() - 6), (QStringList{"kd 44", "ku 44", "kd 33", "ku 33", "kd 34", "ku 34"}))
        << got.join(QLatin1Char('|')).toStdString();
    // The keys reached the host without triggering the page's own controls, so drawing mode is
    // unchanged.
    EXPECT_EQ(page->drawMode(), drawingNow);
  }

  // A menu opened by a click and closed without a choice gives the keyboard back too.
  QTest::mouseClick(bar->overflowButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return bar->openMenu() && bar->openMenu()->isVisible(); }));
  // The menu is closed without choosing an entry.
  bar->openMenu()->close();
  EXPECT_TRUE(waitUntil([&] { return surface->hasFocus(); }));
}

TEST_F(KeysAndFocusTest, AfterTheChatPanelASheetOrADialogClosesTheKeyboardIsTheScreensAgain) {
  VideoSurface* surface = connectedSurface();
  ASSERT_TRUE(surface);
  // A screens message with elev set. The test waits until the session reports itself elevated
  // before going on.
  host->sendCtl(Json{{"t", "screens"}, {"list", Json::array()}, {"elev", true}, {"auto", true}});
  ASSERT_TRUE(waitUntil([&] { return page->session().elevated(); }));

  // The side panel (a wide window) takes the keyboard for its field while it is open.
  QTest::mouseClick(page->toolbar()->chatButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return page->chatPanel() && page->chatPanel()->isVisible(); }));
  auto* panel = static_cast<ChatPanel*>(page->chatPanel());
  // While open, the panel's own field holds the keyboard.
  ASSERT_TRUE(waitUntil([&] { return panel->input()->hasFocus(); }));
  QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return surface->hasFocus(); })) << "closing the side panel";

  // The restart confirmation, answered "Vazgeç".
  page->overflow(QStringLiteral("restart"));
  Dialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (dialog = openDialog(page)) != nullptr; }));
  // A guarded pointer, so the wait below accepts either a deleted dialog or a closed one.
  QPointer<Dialog> open(dialog);
  QTest::mouseClick(dialog->actions()[0], Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return open.isNull() || open->isClosed(); }));
  EXPECT_TRUE(waitUntil([&] { return surface->hasFocus(); })) << "closing the dialog";

  // The chat in a sheet (a narrow window), dismissed.
  window->resize(700, 700);
  ASSERT_TRUE(waitUntil([&] { return window->width() == 700; }));
  page->openChat();
  ASSERT_TRUE(waitUntil([&] { return page->chatSheetPanel() != nullptr; }));
  // The sheet is the modal layer around the chat panel, held by a guarded pointer.
  QPointer<ModalLayer> sheet = ModalLayer::enclosing(page->chatSheetPanel());
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(waitUntil([&] { return page->chatSheetPanel()->input()->hasFocus(); }));
  sheet->dismiss();
  EXPECT_TRUE(waitUntil([&] { return surface->hasFocus(); })) << "closing the sheet";
  takeInput();
  // A key typed after the sheet is gone reaches the host, so the surface really has the keyboard
  // again.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return !ctl("ku").empty(); }));
  EXPECT_EQ(takeInput(), (QStringList{"kd 44", "ku 44"}));
}

TEST_F(KeysAndFocusTest, DrawModeShowsAPenWhereTheStrokeGoes) {
  VideoSurface* surface = connectedSurface();
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->cursor().shape(), Qt::BlankCursor) << "the host's own pointer shows in the video";
  page->toolbar()->drawButton()->click();
  ASSERT_TRUE(page->drawMode());
  EXPECT_EQ(surface->cursor().shape(), Qt::BitmapCursor);
  EXPECT_FALSE(surface->cursor().pixmap().isNull());
  EXPECT_EQ(surface->cursor().hotSpot(), QPoint(1, 22)) << "the tip of the pen";
  page->toolbar()->drawButton()->click();
  // Turning drawing off brings back the blank cursor.
  EXPECT_EQ(surface->cursor().shape(), Qt::BlankCursor);
}

TEST_F(KeysAndFocusTest, WhenTheSessionEndsItsMenusAndDialogsCloseAndTheChatKeepsItsText) {
  window->resize(700, 700);  // the chat opens in a sheet
  const QString sid = connectPage();
  ASSERT_FALSE(sid.isEmpty());
  host->sendCtl(Json{{"t", "screens"}, {"list", Json::array()}, {"elev", true}, {"auto", true}});
  ASSERT_TRUE(waitUntil([&] { return page->session().elevated(); }));

  page->openChat();
  ASSERT_TRUE(waitUntil([&] { return page->chatSheetPanel() != nullptr; }));
  QPointer<ChatPanel> chat = page->chatSheetPanel();
  // While the session lives, the chat can send.
  EXPECT_FALSE(chat->sendClosed());
  page->overflow(QStringLiteral("restart"));
  QPointer<Dialog> dialog;
  ASSERT_TRUE(waitUntil([&] { return (dialog = openDialog(page)) != nullptr; }));
  // The overflow menu is opened on top of the dialog, so a menu, a dialog and the chat sheet are
  // all open when the session ends.
  page->toolbar()->openOverflowMenu();
  QPointer<QMenu> menu = page->toolbar()->openMenu();
  ASSERT_TRUE(menu);

  // The host ends the session, and waitState waits for the page to reach the ended state.
  host->bye(sid);
  ASSERT_TRUE(waitState(ViewerState::ended));
  EXPECT_TRUE(waitUntil([&] { return menu.isNull() || !menu->isVisible(); })) << "the menu goes with the session";
  EXPECT_TRUE(waitUntil([&] { return dialog.isNull() || dialog->isClosed(); })) << "so does the dialog";
  // The dialog's closing at session end sent no restart request.
  EXPECT_TRUE(ctl("restart").empty());

  ASSERT_TRUE(chat) << "the chat stays readable";
  EXPECT_TRUE(chat->sendClosed());
  // isVisibleTo(chat) checks that the note is shown within the chat, whether or not the sheet
  // itself is on screen.
  EXPECT_TRUE(chat->closedNote()->isVisibleTo(chat));
  EXPECT_EQ(chat->closedNote()->text(),
            QStringLiteral("Oturum sona erdi: mesaj gönderilemez. Yazdığın metin alanda kalır."));
  EXPECT_FALSE(chat->sendButton()->isEnabled());
  chat->input()->setPlainText(QStringLiteral("Geç kalan mesaj"));
  // With the session ended, Return neither clears the field nor adds a message.
  QTest::keyClick(chat->input(), Qt::Key_Return);
  EXPECT_EQ(chat->input()->toPlainText(), QStringLiteral("Geç kalan mesaj")) << "the text is kept";
  EXPECT_TRUE(page->session().chat().messages().isEmpty()) << "and sent nowhere";
}

TEST_F(KeysAndFocusTest, EachUnlockTypesItsPasswordToTheEnd) {
  const QString sid = request();
  ASSERT_FALSE(sid.isEmpty());
  host->accept(sid);
  host->offer(sid, 0);
  ASSERT_TRUE(waitUntil([&] {
    auto c = host->channel("ctl");
    return c && c->readyState() == rtc::DataChannelState::open;
  }));
  // With locked set in the first screens message, the page's body is the lock panel once
  // connected.
  host->sendCtl(Json{{"t", "screens"}, {"list", Json::array()}, {"locked", true}});
  ASSERT_TRUE(waitState(ViewerState::connected));
  ASSERT_EQ(page->body(), page->lockPanel());
  takeInput();
  QLineEdit* field = page->lockPanel()->passwordField();
  field->setText(QStringLiteral("birinci"));
  QTest::keyClick(field, Qt::Key_Return);
  // The second password is submitted 300 ms after the first.
  timers.advance(300ms);
  field->setText(QStringLiteral("ikinci"));
  QTest::keyClick(field, Qt::Key_Return);
  // 2 s of manual time lets both unlocks run to the end.
  timers.advance(2s);
  ASSERT_TRUE(waitUntil([&] { return ctl("tx").size() == 2 && ctl("ku").size() >= 4; }));
  // Expected order: each Return first sends its own "mm 0.5 0.5" with a tap of 225. Then the
  // passwords follow as text in the order submitted, each ended by 40, the code onKey sends for
  // Enter. The second does not cut the first short.
  EXPECT_EQ(takeInput(), (QStringList{"mm 0.5 0.5", "kd 225", "ku 225", "mm 0.5 0.5", "kd 225", "ku 225",
                                      "tx birinci", "kd 40", "ku 40", "tx ikinci", "kd 40", "ku 40"}));
}

TEST_F(KeysAndFocusTest, TheLockPanelShowsItsWholeExplanationAtEveryWidth) {
  const QString sid = request();
  ASSERT_FALSE(sid.isEmpty());
  host->accept(sid);
  host->offer(sid, 0);
  ASSERT_TRUE(waitUntil([&] {
    auto c = host->channel("ctl");
    return c && c->readyState() == rtc::DataChannelState::open;
  }));
  host->sendCtl(Json{{"t", "screens"}, {"list", Json::array()}, {"locked", true}});
  ASSERT_TRUE(waitState(ViewerState::connected));
  QLabel* text = page->lockPanel()->explanation();
  for (const QSize size :
       {QSize(1000, 700), QSize(1920, 1080), QSize(600, 700), QSize(380, 700), QSize(380, 280), QSize(1920, 280)}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    window->resize(size);
    ASSERT_TRUE(waitUntil([&] { return window->size() == size && text->isVisible(); }))
        << "the window holds at " << window->width() << "x" << window->height();
    QApplication::processEvents();
    // heightForWidth gives the height the wrapped text needs at the label's current width, so a
    // smaller height would cut lines.
    EXPECT_TRUE(waitUntil([&] { return text->height() >= text->heightForWidth(text->width()); }))
        << "the explanation has " << text->height() << " px of the " << text->heightForWidth(text->width())
        << " its lines take";
    // A window lower than the panel scrolls it: every part of it can be brought into view.
    const QList<QWidget*> controls = LayoutCheck::controls(page->lockPanel());
    // At least five controls of the panel take part in the checks.
    EXPECT_GE(controls.size(), 5);
    EXPECT_EQ(LayoutCheck::overlaps(controls, /*whole=*/true), QStringList());
    // Every control can be scrolled into view.
    EXPECT_EQ(LayoutCheck::unreachable(controls), QStringList());
  }
}

TEST_F(KeysAndFocusTest, WithoutAConnectionTheTitleStandsLeftAndHangUpRight) {
  ASSERT_FALSE(request().isEmpty());
  ViewerToolbar* bar = page->toolbar();
  ASSERT_TRUE(waitUntil([&] { return bar->titleLabel()->isVisible(); }));
  QApplication::processEvents();
  // The title may start at most 24 px from the left, and hang-up must end within 8 px of the right
  // edge.
  EXPECT_LE(bar->titleLabel()->x(), 24) << "the title starts at the left";
  EXPECT_GE(bar->hangUpButton()->geometry().right(), bar->width() - 8) << "hang-up ends at the right";
}

TEST_F(KeysAndFocusTest, TheControlsRowStaysWhereItIsScrolledAndTurnsWithTheWheel) {
  // At 420 px the controls do not fit, so the row can scroll.
  window->resize(420, 700);
  VideoSurface* surface = connectedSurface();
  ASSERT_TRUE(surface);
  StripScrollArea* row = page->toolbar()->controlsRow();
  QScrollBar* bar = row->horizontalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }))
      << "the row shows its right end first";
  // false scrolls up, which moves this horizontal row towards its start.
  wheel(row->viewport(), false);
  EXPECT_LT(bar->value(), bar->maximum()) << "the ordinary wheel scrolls the row";
  bar->setValue(0);
  // The statistics and the session change several times a second; each one syncs the toolbar.
  for (int i = 0; i < 5; ++i) page->overflow(QStringLiteral("stats"));
  // Two rounds of events, so that work posted during the first round also runs.
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), 0) << "the leftmost controls stay reachable";
}

TEST_F(KeysAndFocusTest, ControlsScrolledOutOfTheToolbarLeaveAFadeAtTheirEdge) {
  window->resize(1100, 720);
  VideoSurface* surface = connectedSurface();
  ASSERT_TRUE(surface);
  StripScrollArea* row = page->toolbar()->controlsRow();
  const QList<QWidget*> controls = page->toolbar()->visibleControls();
  ASSERT_GE(controls.size(), 2);
  // 380×280 comes again after larger sizes, so the fades are checked both as the window shrinks
  // and as it grows back.
  const QSize sizes[] = {{1100, 720}, {380, 280}, {800, 600}, {420, 640}, {1920, 1080}, {600, 400}, {380, 280}};
  for (const QSize size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    window->resize(size);
    ASSERT_TRUE(waitUntil([&] { return window->size() == size; }));
    // Layout requests are delivered first, so the row's geometry matches the new size before it is
    // measured.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
    // Each end of the row: whether a control lies beyond it, and whether it fades.
    for (const bool left : {true, false}) {
      QWidget* end = left ? controls.first() : controls.last();
      const Qt::Edge edge = left ? Qt::LeftEdge : Qt::RightEdge;
      // If an end control is cut or hidden beyond the viewport, that edge must fade; if the
      // control is whole, it must not.
      const bool cut = !wholeInView(row, end);
      EXPECT_EQ(row->fadedEdges().testFlag(edge), cut)
          << (left ? "left" : "right") << " end: " << (cut ? "controls lie beyond it" : "everything shows");
    }
    // At 380 px the row shows its right end first, so the leftmost controls are cut.
    if (size.width() == 380) {
      EXPECT_TRUE(row->fadedEdges().testFlag(Qt::LeftEdge)) << "the leftmost controls are out";
    }
    // Scrolled to the other end, the fade follows.
    row->horizontalScrollBar()->setValue(row->horizontalScrollBar()->minimum());
    EXPECT_FALSE(row->fadedEdges().testFlag(Qt::LeftEdge));
    EXPECT_EQ(row->fadedEdges().testFlag(Qt::RightEdge), !wholeInView(row, controls.last()));
    // Back to the right end, where the next size starts.
    row->horizontalScrollBar()->setValue(row->horizontalScrollBar()->maximum());
  }
}

TEST_F(KeysAndFocusTest, TheDrawButtonLosesItsHoverWhenThePointerJumpsAway) {
  window->resize(1100, 720);
  VideoSurface* surface = connectedSurface();
  ASSERT_TRUE(surface);
  IconButton* draw = page->toolbar()->drawButton();
  // What the window shows of the button now, against how the button paints
  // itself with no pointer over it.
  const auto onScreen = [&] {
    // Events are processed first, so the grab shows the latest paint.
    QApplication::processEvents();
    const QPoint at = draw->mapTo(window.get(), QPoint(0, 0));
    // A grab of the screen area the button covers, that is, what is actually shown.
    return window->screen()->grabWindow(window->winId(), at.x(), at.y(), draw->width(), draw->height()).toImage();
  };
  const auto resting = [&] {
    // WA_UnderMouse is cleared only for this grab and then restored, so the button's own hover
    // state is left as it was.
    const bool hovered = draw->testAttribute(Qt::WA_UnderMouse);
    draw->setAttribute(Qt::WA_UnderMouse, false);
    const QImage look = draw->grab().toImage();
    draw->setAttribute(Qt::WA_UnderMouse, hovered);
    return look.convertToFormat(QImage::Format_RGB32);
  };
  // How the pointer parts from the button: the button moves from under it
  // (the pen button comes or goes beside it), the pointer goes straight to the
  // screen, or it goes while a menu of the toolbar is open.
  enum class Away { buttonMoves, toTheScreen, underAMenu };
  struct Jump {
    const char* name;
    Away how;
  };
  const Jump jumps[] = {{"the button moves from under the pointer", Away::buttonMoves},
                        {"straight to the screen", Away::toTheScreen},
                        {"while a menu is open", Away::underAMenu}};
  for (const Jump& jump : jumps) {
    for (const bool drawing : {true, false}) {
      SCOPED_TRACE(testing::Message() << jump.name << (drawing ? ", into drawing" : ", back to control"));
      // Each round starts with the pointer over the button's centre, so the button is hovered.
      const QPoint pointer = draw->rect().center();
      QTest::mouseMove(draw, pointer);
      ASSERT_TRUE(waitUntil([&] { return draw->underMouse(); }));
      // The pointer's spot in window coordinates, used after the click to check whether the button
      // still covers it.
      const QPoint inWindow = draw->mapTo(window.get(), pointer);
      QTest::mouseClick(draw, Qt::LeftButton, {}, pointer);
      ASSERT_TRUE(waitUntil([&] { return page->drawMode() == drawing; }));
      // Pending layout runs now, so the toolbar has settled after the mode change.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      switch (jump.how) {
        case Away::buttonMoves:
          // The mode change moved the button away from the pointer, and no pointer move is sent.
          ASSERT_FALSE(QRect(draw->mapTo(window.get(), QPoint(0, 0)), draw->size()).contains(inWindow))
              << "the button stays under the pointer";
          break;
        case Away::toTheScreen:
          QTest::mouseMove(surface, surface->rect().center());
          break;
        case Away::underAMenu:
          page->toolbar()->openOverflowMenu();
          ASSERT_TRUE(waitUntil([&] { return page->toolbar()->openMenu() && page->toolbar()->openMenu()->isVisible(); }));
          QTest::mouseMove(surface, surface->rect().center());
          page->toolbar()->closeMenu();
          ASSERT_TRUE(waitUntil([&] { return !page->toolbar()->openMenu(); }));
          break;
      }
      // The screen must come to match the button without hover, so a leftover highlight fails
      // this.
      EXPECT_TRUE(waitUntil([&] { return onScreen().convertToFormat(QImage::Format_RGB32) == resting(); }))
          << "the hover highlight stays";
    }
  }
}

TEST_F(KeysAndFocusTest, TheChatSheetKeepsSeveralLinesOfMessagesReadableAtEverySize) {
  window->resize(600, 400);
  VideoSurface* surface = connectedSurface();
  ASSERT_TRUE(surface);
  // Six identical messages fill the chat.
  for (int i = 0; i < 6; ++i) host->sendCtl(Json{{"t", "chat"}, {"s", "Ekranda ne görüyorsun, yazar mısın?"}});
  ASSERT_TRUE(waitUntil([&] { return page->session().chat().messages().size() == 6; }));
  page->toolbar()->chatButton()->click();
  ChatPanel* panel = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (panel = qobject_cast<ChatPanel*>(page->chatSheetPanel())) != nullptr; }));
  // The line spacing of the bubbles' font, the unit of the readable height.
  const int line = QFontMetrics(panel->bubbles().value(0)->font()).lineSpacing();
  // Sizes at which the chat stays in a sheet (narrower than the chat beside the screen).
  const QSize sizes[] = {{600, 400}, {380, 280}, {420, 640}, {700, 300}, {380, 280}, {740, 1080}, {600, 400}};
  for (const QSize size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    window->resize(size);
    ASSERT_TRUE(waitUntil([&] { return window->size() == size; }));
    auto* sheet = qobject_cast<BottomSheet*>(ModalLayer::enclosing(panel));
    ASSERT_TRUE(sheet);
    // The sheet's panel reaches the window's bottom row, at height − 1.
    ASSERT_TRUE(waitUntil([&] { return sheet->panel()->geometry().bottom() == window->height() - 1; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
    // The message area must show at least kReadableLines lines of that spacing.
    EXPECT_GE(panel->messageArea()->viewport()->height(), ChatPanel::kReadableLines * line)
        << "the messages have " << panel->messageArea()->viewport()->height() << " px";
    // The panel's top stays inside the window.
    EXPECT_GE(sheet->panel()->y(), 0);
    // The field and the send button stay whole on screen.
    for (QWidget* w : {static_cast<QWidget*>(panel->input()), static_cast<QWidget*>(panel->sendButton())})
      EXPECT_EQ(LayoutCheck::shownRect(w).size(), w->size()) << LayoutCheck::describe(w).toStdString();
  }
}

TEST_F(KeysAndFocusTest, TheShortcutBarShowsWholeLabelsAndTurnsWithTheWheel) {
  window->resize(1100, 700);
  VideoSurface* surface = connectedSurface();
  ASSERT_TRUE(surface);
  // Focus moves to the type field, and the shortcut bar is then awaited as visible.
  page->typeField()->setFocus(Qt::TabFocusReason);
  ShortcutBar* shortcuts = page->shortcutBar();
  ASSERT_TRUE(waitUntil([&] { return shortcuts->isVisible(); }));
  QApplication::processEvents();
  for (Button* chip : shortcuts->chips())
    EXPECT_GE(chip->width(), chip->sizeHint().width()) << chip->text().toStdString() << " is cut";
  QScrollBar* bar = shortcuts->horizontalScrollBar();
  // The bar must overflow for the wheel to matter, and it starts at its left end.
  ASSERT_GT(bar->maximum(), 0);
  ASSERT_EQ(bar->value(), 0);
  // true scrolls down, which moves the horizontal bar towards its later chips.
  wheel(shortcuts->viewport(), true);
  EXPECT_GT(bar->value(), 0) << "the ordinary wheel reaches the later chips";
}

TEST_F(KeysAndFocusTest, OverflowMenuRowsAre48PixelsHigh) {
  ASSERT_TRUE(connectedSurface());
  page->toolbar()->openOverflowMenu();
  QMenu* menu = page->toolbar()->openMenu();
  ASSERT_TRUE(menu);
  ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
  for (QAction* a : menu->actions()) {
    if (!a->isSeparator()) {
      // Separators are skipped, and every other row must be kMenuRowHeight high.
      EXPECT_EQ(menu->actionGeometry(a).height(), ViewerToolbar::kMenuRowHeight) << a->text().toStdString();
    }
  }
  menu->close();
}

// --- the chips ------------------------------------------------------------------------

TEST(ViewerChipsLook, TheStatisticsFiguresAreTabular) {
  // A font of the machine whose own digits are proportional.
  QString proportional;
  // Looks for any installed family whose '1' and '8' advance differently and which has a '1' of
  // its own.
  for (const QString& family : QFontDatabase::families()) {
    QFont f(family);
    f.setPixelSize(12);
    const QFontMetrics fm(f);
    if (fm.horizontalAdvance(QLatin1Char('1')) != fm.horizontalAdvance(QLatin1Char('8')) &&
        fm.inFont(QLatin1Char('1'))) {
      proportional = family;
      break;
    }
  }
  // The test is skipped where no such font exists.
  if (proportional.isEmpty()) GTEST_SKIP() << "no font with proportional digits here";
  const QFont saved = QApplication::font();
  // The application font is swapped for the font found and restored at the end.
  QApplication::setFont(QFont(proportional));
  LinkStats ones;
  ones.fps = 11;
  ones.rttMs = 11;
  ones.kbps = 11100;
  ones.frameWidth = 1111;
  ones.frameHeight = 111;
  ones.route = QStringLiteral("Doğrudan");
  // The two stats differ only in their digits, with the same count of digits in each figure: all
  // ones in one, all eights in the other.
  LinkStats eights = ones;
  eights.fps = 88;
  eights.rttMs = 88;
  eights.kbps = 88800;
  eights.frameWidth = 8888;
  eights.frameHeight = 888;
  StatsChip a, b;
  a.setStats(ones);
  b.setStats(eights);
  // Equal widths show that the chip keeps its figures the same width even in a font with
  // proportional digits.
  EXPECT_EQ(a.sizeHint().width(), b.sizeHint().width()) << "in " << proportional.toStdString();
  QApplication::setFont(saved);
}

TEST(ViewerChipsLook, TheTransferTrackHasNoOutline) {
  FileChip chip;
  FileProgress p;
  p.name = QStringLiteral("a");
  // 1048576 bytes is 1 MiB. Only the name and size are set.
  p.size = 1048576;
  chip.setProgress(p);
  chip.resize(chip.sizeHint());
  QImage image(chip.size(), QImage::Format_ARGB32);
  // A black background, so any light outline would raise the red channel.
  image.fill(Qt::black);
  chip.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  // A column near the right end crosses only the box and the empty track.
  int brightest = 0;
  // The brightest red value down a column 20 px in from the right.
  for (int y = 0; y < image.height(); ++y) brightest = std::max(brightest, qRed(image.pixel(image.width() - 20, y)));
  EXPECT_GT(brightest, 20) << "the track shows";
  // Between 20 and 110, the track shows faintly and has no bright edge.
  EXPECT_LT(brightest, 110) << "a faint track, no white edge around it";
}

}  // namespace
}  // namespace kelo::test
