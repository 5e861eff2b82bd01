/*
 * Tests for the modal layers (Dialog and BottomSheet) opened over the fixture's `field` and
 * `window`. Each test opens a layer and starts an awaited answer with ask, open or openAs. It then
 * closes the layer the way a user or the program would: a button, a key sent to the focused
 * widget, a tap on the layer, a synthetic drag, or finish/dismiss. runTask then drives the answer
 * to its value, or to nullopt when nothing was chosen. QPointer holds each layer so a test can see
 * it delete itself, and sheetContent and dragDown build the content and gestures that the sheet
 * tests share.
 */
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "app/ui/widgets/bottom_sheet.h"
#include "app/ui/widgets/dialog.h"
#include "app/ui/widgets/notice_bar.h"
#include "app/ui/widgets/notices.h"
#include "tests/support/qt_printers.h"
#include "tests/ui/accessible_tree.h"
#include "tests/ui/widget_fixture.h"

namespace kelo {
namespace {

using test::runTask;
using test::waitUntil;

// The ways a user (or the program) can close an open layer.
enum class Close { yes, no, escape, tapOutside, program };

// Label for SCOPED_TRACE, so a failing loop case names the way it was closed; the final empty
// return is reached only by a value outside the enum.
const char* nameOf(Close c) {
  switch (c) {
    case Close::yes: return "yes";
    case Close::no: return "no";
    case Close::escape: return "Escape";
    case Close::tapOutside: return "tap outside";
    case Close::program: return "program";
  }
  return "";
}

// Keys go to whatever holds focus, because an open layer takes focus to itself; the assertion
// returns from this helper early when nothing is focused, rather than sending a key to null.
void pressKey(Qt::Key key) {
  QWidget* target = QApplication::focusWidget();
  ASSERT_NE(target, nullptr);
  QTest::keyClick(target, key);
}

// Clicks at (3, 3) in the layer's own coordinates, a corner the tests take to lie on the layer's
// scrim, away from the card or sheet panel.
void tapOutside(ModalLayer* layer) { QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(3, 3)); }

class ModalTest : public test::WindowTest {
 protected:
  // A two-action yes/no dialog on `field`; the checks below expect action 0 to be the text-style
  // refuse button and action 1 the filled accept button.
  Dialog* approval() {
    Dialog* d = Dialog::yesNo(field, QStringLiteral("Bağlantı isteği"),
                              QStringLiteral("\"Ayşe\" bu bilgisayarı görmek ve kontrol etmek istiyor."),
                              QStringLiteral("Reddet"), QStringLiteral("İzin ver"));
    d->setIcon(QStringLiteral("screen_share_outlined"));
    return d;
  }
};

// Index 1 is the filled (yes) action and index 0 the text (no) action; Escape relies on focus
// already being inside the dialog.
void closeDialog(Dialog* d, Close how) {
  switch (how) {
    case Close::yes: QTest::mouseClick(d->actions().at(1), Qt::LeftButton); break;
    case Close::no: QTest::mouseClick(d->actions().at(0), Qt::LeftButton); break;
    case Close::escape: pressKey(Qt::Key_Escape); break;
    case Close::tapOutside: tapOutside(d); break;
    case Close::program: d->dismiss(); break;
  }
}

// Only the two buttons give a value: yes gives true and no gives false; Escape, an outside tap and
// dismiss() all give nullopt.
TEST_F(ModalTest, YesNoAnswersTrueFromTheFilledButtonFalseFromTheTextButtonAndNothingOtherwise) {
  const struct {
    Close how;
    std::optional<bool> answer;
  } cases[] = {{Close::yes, true}, {Close::no, false}, {Close::escape, std::nullopt}, {Close::tapOutside, std::nullopt},
               {Close::program, std::nullopt}};
  // A fresh dialog for each case, because a closed dialog deletes itself (checked through the
  // QPointer at the end of each pass).
  for (const auto& c : cases) {
    SCOPED_TRACE(nameOf(c.how));
    QPointer<Dialog> d = approval();
    ASSERT_EQ(d->actions().size(), 2);
    EXPECT_EQ(d->actions()[0]->style(), Button::Style::text);
    EXPECT_EQ(d->actions()[1]->style(), Button::Style::filled);
    // The answer is requested before closing, so the close is what completes it.
    auto answer = d->ask();
    ASSERT_TRUE(d->isOpen());
    closeDialog(d, c.how);
    EXPECT_EQ(runTask(std::move(answer)), c.answer);
    EXPECT_TRUE(test::waitGone(d)) << "a closed dialog removes itself";
  }
}

// With setDismissable(false), Escape and outside taps are ignored, while finish() from code still
// closes the dialog with its value.
TEST_F(ModalTest, TheApprovalDialogIgnoresEscapeAndTapsOutsideButTheProgramCanCloseIt) {
  QPointer<Dialog> d = approval();
  d->setDismissable(false);
  bool answered = false;
  std::optional<bool> answer;
  // The coroutine's captures live in the named lambda, which outlives it.
  auto wait = [&]() -> QCoro::Task<> {
    answer = co_await d->ask();
    answered = true;
  };
  // The task is held in `waiter` until the end of the test, so the awaiting coroutine stays alive
  // until finish() resumes it.
  auto waiter = wait();
  pressKey(Qt::Key_Escape);
  tapOutside(d);
  // Lets any queued reaction to the key and the tap run before checking that nothing closed.
  QApplication::processEvents();
  EXPECT_TRUE(d->isOpen());
  EXPECT_FALSE(answered);

  d->finish(false);  // the request was withdrawn
  // The answer arrives through the event loop, so the check polls rather than reading `answered`
  // at once.
  EXPECT_TRUE(waitUntil([&] { return answered; }));
  EXPECT_EQ(answer, false);
}

// Two layers on one field are listed in the order they opened, lowest first, and focus sits in the
// top one.
TEST_F(ModalTest, SeveralDialogsOpenAtOnceEachClosesOnItsOwn) {
  QPointer<Dialog> lower = approval();
  QPointer<Dialog> upper = approval();
  lower->setDismissable(false);
  upper->setDismissable(false);
  auto lowerAnswer = lower->ask();
  auto upperAnswer = upper->ask();
  EXPECT_EQ(ModalLayer::openLayers(field), (QList<ModalLayer*>{lower, upper}));
  EXPECT_TRUE(upper->isAncestorOf(QApplication::focusWidget()));

  // Finishing the lower layer leaves the upper one open, listed alone and still holding focus.
  lower->finish(false);
  EXPECT_EQ(runTask(std::move(lowerAnswer)), false);
  ASSERT_TRUE(upper);
  EXPECT_TRUE(upper->isOpen());
  EXPECT_EQ(ModalLayer::openLayers(field), (QList<ModalLayer*>{upper}));
  EXPECT_TRUE(upper->isAncestorOf(QApplication::focusWidget()));

  QTest::mouseClick(upper->actions()[1], Qt::LeftButton);
  EXPECT_EQ(runTask(std::move(upperAnswer)), true);
  // Once the last layer closes, focus goes back to the widget that had it before, here `field`.
  EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; })) << "focus returns to where it was";
}

// Tab order inside the layer: the content first, then action 0, then action 1, wrapping back to
// the content; Backtab from action 0 returns to the check box.
TEST_F(ModalTest, KeyboardStaysInTheTopLayerAndEnterPressesTheFocusedButton) {
  QPointer<Dialog> d = approval();
  auto* box = new QCheckBox(QStringLiteral("Bu cihaza her zaman izin ver"));
  d->addContent(box);
  auto answer = d->ask();
  // The content comes first in the Tab order, then the actions, round and round.
  EXPECT_EQ(QApplication::focusWidget(), box);
  const QList<QWidget*> expected = {d->actions()[0], d->actions()[1], box, d->actions()[0]};
  for (QWidget* next : expected) {
    pressKey(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next);
  }
  pressKey(Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), box);

  // Focus that something beneath takes is brought back.
  field->setFocus();
  // Focus is restored asynchronously, so this waits for it to move back into the dialog.
  EXPECT_TRUE(waitUntil([&] { return d->isAncestorOf(QApplication::focusWidget()); }));

  // Tabs until the filled action has focus, so Return presses that button and the answer is true.
  QWidget* focused = QApplication::focusWidget();
  while (focused != d->actions()[1]) {
    pressKey(Qt::Key_Tab);
    focused = QApplication::focusWidget();
  }
  pressKey(Qt::Key_Return);
  EXPECT_EQ(runTask(std::move(answer)), true);
}

// A notice shows above the dialog's scrim and its action stays clickable and focusable, while the
// dialog stays open; the second notice only queues behind the first.
TEST_F(ModalTest, TheNoticeStaysUsableOverAnOpenDialog) {
  Notices* notices = Notices::of(field);
  int used = 0;
  QPointer<Dialog> d = approval();
  auto answer = d->ask();
  notices->show(QStringLiteral("💬 mesaj"), {.actionLabel = QStringLiteral("Yanıtla"), .action = [&used] { ++used; }});
  notices->show(QStringLiteral("later"));
  Button* action = notices->bar()->actionButton();
  const QPoint spot = action->mapTo(window.get(), action->rect().center());
  // childAt does real hit-testing, so the action button must be the topmost widget at its own
  // centre.
  EXPECT_EQ(window->childAt(spot), action) << "the notice lies above the dialog's scrim";
  action->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), action);
  QTest::mouseClick(action, Qt::LeftButton);
  EXPECT_EQ(used, 1);
  EXPECT_TRUE(d->isOpen());
  d->dismiss();
  EXPECT_EQ(runTask(std::move(answer)), std::nullopt);
}

// Destroying the window destroys the layer with it, and the pending answer settles as nullopt
// instead of hanging.
TEST_F(ModalTest, AnAwaitedLayerThatGoesWithItsWindowAnswersNothing) {
  auto answer = approval()->ask();
  window.reset();
  EXPECT_EQ(runTask(std::move(answer)), std::nullopt);
}

TEST_F(ModalTest, ALayerDestroyedWhileItsContentHasTheFocusGoesQuietly) {
  // Built directly on the window with a single filled action whose value is `true`, then opened
  // with open() rather than ask().
  QPointer<Dialog> dialog = new Dialog(window.get());
  auto* input = new QLineEdit();
  input->setAccessibleName(QStringLiteral("Parola"));
  dialog->addContent(input);
  dialog->addAction(Button::Style::filled, QStringLiteral("Tamam"), true);
  auto answer = dialog->open();
  ASSERT_TRUE(waitUntil([&] { return input->hasFocus(); }));
  // The field gives up the focus while the layer is half destroyed.
  delete dialog.data();
  // Deleting the layer, even mid-focus, still completes the awaited answer, as nullopt.
  EXPECT_EQ(runTask(std::move(answer)), std::nullopt);
}

// A sheet's content: a label and a button that closes the sheet with a value.
QWidget* sheetContent(const QString& value, int height = 200) {
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->addWidget(new QLabel(QStringLiteral("Ayarlar")));
  auto* choose = new Button(Button::Style::filled, value);
  choose->setObjectName(QStringLiteral("choose"));
  // The connection lives as long as `content`; at click time, enclosing() finds whichever layer
  // holds the button, and finish(value) becomes what openAs<QString> returns.
  QObject::connect(choose, &QAbstractButton::clicked, content, [choose, value] {
    ModalLayer::enclosing(choose)->finish(value);
  });
  column->addWidget(choose);
  column->addStretch(1);
  // A fixed height lets the sizing test predict the panel's height from the content; the default
  // is 200.
  content->setFixedHeight(height);
  return content;
}

// Drags the sheet down by `distance` pixels in four moves over `ms` milliseconds
// of the events' own time stamps, and lets go at once.
void dragDown(BottomSheet* sheet, int distance, int ms = 400) {
  QWidget* panel = sheet->panel();
  // The grab starts 10 px below the panel's top edge, at its horizontal middle.
  const QPoint from(panel->width() / 2, 10);
  // A clock shared across calls that moves forward 10000 ms on each call, so each drag's
  // timestamps come after the previous drag's and the two are well apart.
  static ulong clock = 1'000'000;
  clock += 10'000;
  const auto send = [panel](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons, ulong time) {
    QMouseEvent e(type, at, panel->mapToGlobal(at), button, buttons, Qt::NoModifier);
    e.setTimestamp(time);
    QApplication::sendEvent(panel, &e);
  };
  send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, clock);
  // Four even steps in both distance and time; for distance 150 and 400 ms, moves land at y
  // offsets 37, 75, 112 and 150 at times +100, +200, +300 and +400 (integer division).
  for (int step = 1; step <= 4; ++step)
    send(QEvent::MouseMove, from + QPoint(0, distance * step / 4), Qt::NoButton, Qt::LeftButton,
         clock + static_cast<ulong>(ms * step / 4));
  // The release comes at the last position and time, so there is no pause before letting go.
  send(QEvent::MouseButtonRelease, from + QPoint(0, distance), Qt::LeftButton, Qt::NoButton, clock + static_cast<ulong>(ms));
}

TEST_F(ModalTest, ASheetAnswersWithItsContentsValueOrNothingWhenClosedOtherwise) {
  enum class How { content, escape, tapOutside, dragFar, fling };
  const struct {
    const char* name;
    How how;
    std::optional<QString> result;
  } cases[] = {{"content", How::content, QStringLiteral("ok")},
               {"Escape", How::escape, std::nullopt},
               {"tap outside", How::tapOutside, std::nullopt},
               {"drag down", How::dragFar, std::nullopt},
               {"short quick throw down", How::fling, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QPointer<BottomSheet> sheet = new BottomSheet(field, sheetContent(QStringLiteral("ok")));
    auto result = sheet->openAs<QString>();
    ASSERT_TRUE(sheet->isOpen());
    EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget()));
    switch (c.how) {
      case How::content: QTest::mouseClick(sheet->findChild<Button*>(QStringLiteral("choose")), Qt::LeftButton); break;
      case How::escape: pressKey(Qt::Key_Escape); break;
      case How::tapOutside: tapOutside(sheet); break;
      // 150 px over 400 ms is a far drag; the fling below covers only 40 px but in 20 ms, about 2
      // px per ms against about 0.4.
      case How::dragFar: dragDown(sheet, 150); break;
      case How::fling: dragDown(sheet, 40, 20); break;
    }
    EXPECT_EQ(runTask(std::move(result)), c.result);
  }
}

TEST_F(ModalTest, AShortDragLetsTheSheetSpringBackAndASheetThatMustStayIgnoresEveryWayOut) {
  QPointer<BottomSheet> sheet = new BottomSheet(field, sheetContent(QStringLiteral("ok")));
  auto result = sheet->openAs<QString>();
  // The panel's bottom row matching the sheet's bottom row means the opening movement has
  // finished.
  ASSERT_TRUE(waitUntil([&] { return sheet->panel()->geometry().bottom() == sheet->height() - 1; }));
  // 20 px over 400 ms is neither far nor fast, so the sheet stays open and slides back down to the
  // bottom.
  dragDown(sheet, 20);
  EXPECT_TRUE(sheet->isOpen());
  EXPECT_TRUE(waitUntil([&] { return sheet->panel()->geometry().bottom() == sheet->height() - 1; }));

  // From here, Escape, an outside tap and a 180 px drag must all be ignored; only finish() closes
  // the sheet.
  sheet->setDismissable(false);
  pressKey(Qt::Key_Escape);
  tapOutside(sheet);
  dragDown(sheet, 180);
  EXPECT_TRUE(sheet->isOpen());
  sheet->finish(QStringLiteral("done"));
  EXPECT_EQ(runTask(std::move(result)), QStringLiteral("done"));
}

// With the window at 600 px high: a fraction of 0.6 gives 0.6 × 600 = 360; content alone gives its
// own height plus 36 px; 2000 px of content is capped at 600 − 56 = 544. The panel is kMaxWidth
// wide and centred on x 399.
TEST_F(ModalTest, ASheetIsAFractionOfTheWindowOrAsTallAsItsContent) {
  const struct {
    const char* name;
    std::optional<double> fraction;
    int contentHeight;
    int expectedHeight;
  } cases[] = {
      {"fraction 0.6", 0.6, 100, 360},
      {"content", std::nullopt, 200, 200 + 36},
      {"content taller than the window", std::nullopt, 2000, 600 - 56},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QPointer<BottomSheet> sheet = new BottomSheet(field, sheetContent(QStringLiteral("ok"), c.contentHeight));
    sheet->setHeightFraction(c.fraction);
    auto result = sheet->openAs<QString>();
    // Row 599 is the window's bottom row, reached once the sheet has finished opening.
    ASSERT_TRUE(waitUntil([&] { return sheet->panel()->geometry().bottom() == 599; }));
    const QRect g = sheet->panel()->geometry();
    EXPECT_EQ(g.height(), c.expectedHeight);
    EXPECT_EQ(g.width(), BottomSheet::kMaxWidth);
    EXPECT_EQ(g.center().x(), 399);
    sheet->dismiss();
    EXPECT_EQ(runTask(std::move(result)), std::nullopt);
  }
  // On a narrow window the sheet takes the whole width.
  window->resize(400, 600);
  QPointer<BottomSheet> sheet = new BottomSheet(field, sheetContent(QStringLiteral("ok")));
  auto result = sheet->openAs<QString>();
  EXPECT_EQ(sheet->panel()->width(), 400);
  sheet->dismiss();
  // Drains the dismissed sheet's answer so the task is not left pending.
  runTask(std::move(result));
}

// Action values can be of any type: Return in the field finishes with its text, and the field, as
// the first content, has focus as soon as the dialog opens.
TEST_F(ModalTest, ADialogOfOtherValuesAnswersWithTheValueOfItsAction) {
  QPointer<Dialog> d = new Dialog(field);
  d->setTitle(QStringLiteral("Yeni sekmede bağlan"));
  auto* id = new QLineEdit();
  d->addContent(id);
  d->addAction(Button::Style::text, QStringLiteral("Vazgeç"), QVariant());
  Button* connectButton = d->addAction(Button::Style::filled, QStringLiteral("Bağlan"), QString());
  QObject::connect(id, &QLineEdit::returnPressed, d, [d, id] { d->finish(id->text()); });
  Q_UNUSED(connectButton);
  auto result = d->openAs<QString>();
  EXPECT_EQ(QApplication::focusWidget(), id) << "the field takes the focus at once";
  QTest::keyClicks(id, QStringLiteral("123456789"));
  QTest::keyClick(id, Qt::Key_Return);
  EXPECT_EQ(runTask(std::move(result)), QStringLiteral("123456789"));

  // An action whose value is of another type answers nothing to a caller that asks for text.
  QPointer<Dialog> cancel = new Dialog(field);
  cancel->addAction(Button::Style::text, QStringLiteral("Vazgeç"), QVariant());
  auto none = cancel->openAs<QString>();
  // This action's value is an empty QVariant rather than a QString, so openAs<QString> returns
  // nullopt.
  QTest::mouseClick(cancel->actions()[0], Qt::LeftButton);
  EXPECT_EQ(runTask(std::move(none)), std::nullopt);
}

}  // namespace
}  // namespace kelo

namespace kelo {
namespace {

// What a screen reader finds of a dialog and a sheet, walking the tree down from the window.
TEST_F(ModalTest, AScreenReaderFindsTheDialogsCardItsHeadingAndTheSheetsHandleThatCloses) {
  Dialog* d = approval();
  auto answer = d->open();
  // Waits until the card is shown before walking the accessibility tree down from the window.
  ASSERT_TRUE(waitUntil([&] { return d->isOpen() && d->panel()->isVisible(); }));
  QAccessibleInterface* dialog = test::findAccessible(window.get(), QAccessible::Dialog, test::accessibleName(d));
  ASSERT_TRUE(dialog);
  // The card's rect in global coordinates, the same space the accessible rect uses.
  const QRect card(d->panel()->mapToGlobal(QPoint(0, 0)), d->panel()->size());
  EXPECT_EQ(dialog->rect(), card) << "the dialog is where its card is, not the whole window";
  EXPECT_NE(dialog->rect(), QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
  EXPECT_TRUE(test::findAccessible(window.get(), QAccessible::Heading, QStringLiteral("Bağlantı isteği")));
  EXPECT_TRUE(test::findAccessible(window.get(), QAccessible::StaticText,
                                   QStringLiteral("\"Ayşe\" bu bilgisayarı görmek ve kontrol etmek istiyor.")));
  d->dismiss();
  runTask(std::move(answer));

  QPointer<BottomSheet> sheet = new BottomSheet(field, sheetContent(QStringLiteral("ok")));
  auto result = sheet->openAs<QString>();
  ASSERT_TRUE(sheet->isOpen());
  // The sheet's handle is found by its PushButton role and name, and its press action closes the
  // sheet like a drag does, giving nullopt.
  QAccessibleInterface* handle = test::findAccessible(window.get(), QAccessible::PushButton, QStringLiteral("Tutamaç"));
  ASSERT_TRUE(handle) << "the drag handle is a control with a role, not an unknown";
  EXPECT_EQ(handle->text(QAccessible::Description), QStringLiteral("Aşağı sürükleyince kapanır"));
  ASSERT_TRUE(handle->actionInterface());
  handle->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(runTask(std::move(result)), std::nullopt) << "pressing it does what the drag does";
}

}  // namespace
}  // namespace kelo
