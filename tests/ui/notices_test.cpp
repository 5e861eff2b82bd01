/*
 * Tests the per-window notice queue with its timer swapped for one the test fires by hand, so each
 * display time can be read and ended on demand. ManualTimer writes every start into a shared
 * ManualClock: the wait it was given, the callback (kept for good), and the one pending callback
 * that fire() runs once and clears. The fixture takes the window's Notices and installs the timer
 * before any notice is shown, then reads what the user sees through shown(). The tests cover
 * order, display times, actions, keys, yielding, context objects, line clamping and placement over
 * the window.
 */
#include "app/ui/widgets/notices.h"

#include <QTest>

#include "app/ui/widgets/button.h"
#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/notice_bar.h"
#include "tests/support/qt_printers.h"
#include "tests/ui/widget_fixture.h"

namespace kelo {
namespace {

using std::chrono::milliseconds;

// A clock fired by hand: it records every wait it was asked for.
struct ManualClock {
  // Each duration passed to start, in call order; tests read back() for the display time of the
  // notice just put on screen.
  std::vector<milliseconds> waits;
  // Lets a test call a callback after a later start or a stop has replaced it, as the late-clock
  // test does with front().
  std::vector<std::function<void()>> callbacks;  // every one ever given, stale ones too
  // The callback of the wait now running; empty after stop or fire, and isActive reports exactly
  // that.
  std::function<void()> pending;

  void fire() {
    // ASSERT_TRUE in a void helper returns from fire only, not from the test, but the failure is
    // still recorded.
    ASSERT_TRUE(pending) << "no notice is waiting on the clock";
    // pending is cleared before the callback runs, so a callback that starts the next wait
    // installs a new pending that this call does not wipe out.
    std::exchange(pending, nullptr)();
  }
};

// Never runs on its own; all its state lives in the shared clock, so the test can still inspect it
// after Notices has taken ownership of the timer.
class ManualTimer : public OneShotTimer {
 public:
  explicit ManualTimer(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}
  // A second start without a fire overwrites pending, so the earlier callback can then only be
  // reached through callbacks.
  void start(milliseconds after, std::function<void()> fire) override {
    clock_->waits.push_back(after);
    // fire is copied here before it is moved into pending; in the other order callbacks would hold
    // an empty function.
    clock_->callbacks.push_back(fire);
    clock_->pending = std::move(fire);
  }
  // waits and callbacks are left as they are; only the running wait goes.
  void stop() override { clock_->pending = nullptr; }
  bool isActive() const override { return bool(clock_->pending); }

 private:
  std::shared_ptr<ManualClock> clock_;
};

class NoticesTest : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The timer is set straight after Notices::of and before any show, so every display time
    // passes through the clock.
    notices = Notices::of(field);
    notices->setTimer(std::make_unique<ManualTimer>(clock));
  }

  // What the user sees: the bar's text, or nothing while it is hidden.
  QString shown() const { return notices->bar()->isVisible() ? notices->bar()->label()->text() : QString(); }

  // Shared with the ManualTimer that notices owns; created at construction so it exists when SetUp
  // hands it over.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  // Not owned by the test; it comes from Notices::of(field) in SetUp.
  Notices* notices = nullptr;
};

TEST_F(NoticesTest, OneQueuePerWindow) {
  auto* other = new QWidget(window.get());
  // Any widget inside the window, and the window itself, resolve to the one queue that SetUp
  // created for field.
  EXPECT_EQ(Notices::of(other), notices);
  EXPECT_EQ(Notices::of(window.get()), notices);
  EXPECT_EQ(Notices::find(other), notices);
  // A parentless widget is a window of its own: find does not create a queue, so it gives nullptr,
  // and of then creates a separate one.
  QWidget second;
  EXPECT_EQ(Notices::find(&second), nullptr);
  EXPECT_NE(Notices::of(&second), notices);
}

TEST_F(NoticesTest, ShownOneAtATimeInOrderForTheirDisplayTime) {
  notices->show(QStringLiteral("A"));
  // Only B sets a duration; A and C take the default, which the steps table expects to be 4000 ms.
  notices->show(QStringLiteral("B"), {.duration = milliseconds(2000)});
  notices->show(QStringLiteral("C"));

  const struct {
    const char* text;
    milliseconds wait;
    qsizetype waiting;
  } steps[] = {{"A", milliseconds(4000), 2}, {"B", milliseconds(2000), 1}, {"C", milliseconds(4000), 0}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.text);
    EXPECT_EQ(shown(), QString::fromUtf8(step.text));
    EXPECT_EQ(notices->waiting(), step.waiting);
    ASSERT_FALSE(clock->waits.empty());
    EXPECT_EQ(clock->waits.back(), step.wait);
    clock->fire();
  }
  EXPECT_FALSE(notices->hasCurrent());
  EXPECT_FALSE(notices->bar()->isVisible());
  // One wait per notice and none started after C ended.
  EXPECT_EQ(clock->waits.size(), 3u);
}

TEST_F(NoticesTest, ALateClockOfAnEndedNoticeDoesNotEndTheNext) {
  notices->show(QStringLiteral("A"));
  notices->show(QStringLiteral("B"));
  notices->dismissCurrent();
  ASSERT_EQ(shown(), QStringLiteral("B"));
  // Two callbacks: A's wait, and B's, which dismissing A started.
  ASSERT_EQ(clock->callbacks.size(), 2u);
  // A's callback is still callable, so the queue itself must tell a stale callback from the
  // current one; B must stay on screen.
  clock->callbacks.front()();  // A's wait, arriving late
  EXPECT_EQ(shown(), QStringLiteral("B"));
}

TEST_F(NoticesTest, ANoticeWithAnActionHoldsTheQueueUntilUsedOrDismissed) {
  const struct {
    const char* name;
    std::function<void(Notices*)> userStep;
    int actionRuns;
  } cases[] = {
      {"action used", [](Notices* n) { QTest::mouseClick(n->bar()->actionButton(), Qt::LeftButton); }, 1},
      {"close button", [](Notices* n) { QTest::mouseClick(n->bar()->closeButton(), Qt::LeftButton); }, 0},
      {"Escape on the notice", [](Notices* n) { QTest::keyClick(n->bar()->actionButton(), Qt::Key_Escape); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int runs = 0;
    // The clock is shared across cases; pending is already empty because the previous case ended
    // by firing.
    clock->waits.clear();
    notices->show(QStringLiteral("💬 Ayşe: merhaba"),
                  {.duration = milliseconds(2000), .actionLabel = QStringLiteral("Yanıtla"), .action = [&runs] { ++runs; }});
    notices->show(QStringLiteral("behind"));
    EXPECT_EQ(shown(), QStringLiteral("💬 Ayşe: merhaba"));
    EXPECT_TRUE(clock->waits.empty()) << "a notice with an action has no display time";
    EXPECT_FALSE(clock->pending);
    EXPECT_TRUE(notices->bar()->actionButton()->isVisible());
    EXPECT_EQ(notices->bar()->actionButton()->text(), QStringLiteral("Yanıtla"));
    EXPECT_TRUE(notices->bar()->closeButton()->isVisible());
    EXPECT_EQ(notices->waiting(), 1);

    // Only clicking the action runs it; the close button and Escape dismiss without running it,
    // and each one brings the timed "behind" notice on screen.
    c.userStep(notices);
    EXPECT_EQ(runs, c.actionRuns);
    EXPECT_EQ(shown(), QStringLiteral("behind"));
    EXPECT_FALSE(notices->bar()->actionButton()->isVisible());
    EXPECT_FALSE(notices->bar()->closeButton()->isVisible());
    // Ends "behind", so the next case starts with an empty queue.
    clock->fire();
    EXPECT_FALSE(notices->hasCurrent());
  }
}

TEST_F(NoticesTest, ANoticeOfTheSameKeyIsReplacedWhereItStands) {
  const NoticeOptions chat{.actionLabel = QStringLiteral("Yanıtla"), .action = [] {}, .key = QStringLiteral("chat:Ayşe")};
  const struct {
    const char* name;
    bool keyedOnScreen;  // else it waits behind another notice
  } cases[] = {{"on screen", true}, {"waiting", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In the waiting case a timed notice goes first, so the keyed one has to wait behind it.
    if (!c.keyedOnScreen) notices->show(QStringLiteral("önce"));
    notices->show(QStringLiteral("💬 Ayşe: bir"), chat);
    notices->show(QStringLiteral("💬 Ayşe (2 mesaj): iki"), chat);
    EXPECT_TRUE(notices->has(QStringLiteral("chat:Ayşe")));
    EXPECT_FALSE(notices->has(QStringLiteral("chat:Ali")));
    // The second show with the same key replaces the first in its place instead of adding to the
    // queue, so the count stays the same in both cases.
    EXPECT_EQ(notices->waiting(), c.keyedOnScreen ? 0 : 1) << "one notice, not two";
    if (!c.keyedOnScreen) {
      EXPECT_EQ(shown(), QStringLiteral("önce"));
      // Ending "önce" brings the keyed notice on screen; it has an action, so no wait starts and
      // it is dismissed by hand further down.
      clock->fire();
    }
    EXPECT_EQ(shown(), QStringLiteral("💬 Ayşe (2 mesaj): iki"));
    EXPECT_EQ(notices->waiting(), 0);
    notices->dismissCurrent();
    EXPECT_FALSE(notices->hasCurrent());
    // Once dismissed, the key no longer matches, which leaves the queue empty for the next case.
    EXPECT_FALSE(notices->has(QStringLiteral("chat:Ayşe")));
  }
}

TEST_F(NoticesTest, ANoticeThatYieldsLetsLaterOnesShowFirstAndComesBack) {
  int runs = 0;
  notices->show(QStringLiteral("💬 Ayşe: merhaba"),
                {.actionLabel = QStringLiteral("Yanıtla"), .action = [&runs] { ++runs; }, .yields = true});
  // The yielding notice steps aside at once for the new timed one and goes back to waiting.
  notices->show(QStringLiteral("\"rapor.txt\" alındı"));
  EXPECT_EQ(shown(), QStringLiteral("\"rapor.txt\" alındı")) << "shown at once";
  EXPECT_EQ(notices->waiting(), 1);
  notices->show(QStringLiteral("ikinci"));
  EXPECT_EQ(shown(), QStringLiteral("\"rapor.txt\" alındı")) << "a timed notice does not yield";
  clock->fire();
  // It returns right after the notice it let through, ahead of "ikinci", which had queued behind
  // it.
  EXPECT_EQ(shown(), QStringLiteral("💬 Ayşe: merhaba")) << "back after the one it let through";
  EXPECT_TRUE(notices->bar()->actionButton()->isVisible());
  // Notices that waited behind it show in their order, and it comes back last.
  notices->show(QStringLiteral("üçüncü"));
  // A new arrival makes it yield again: "ikinci" shows first, then "üçüncü", and the yielding
  // notice comes back last.
  EXPECT_EQ(shown(), QStringLiteral("ikinci"));
  clock->fire();
  EXPECT_EQ(shown(), QStringLiteral("üçüncü"));
  clock->fire();
  EXPECT_EQ(shown(), QStringLiteral("💬 Ayşe: merhaba"));
  notices->triggerAction();
  // The action ran exactly once, so yielding and returning did not run it.
  EXPECT_EQ(runs, 1);
}

TEST_F(NoticesTest, AnActionRunsAfterItsNoticeHasGoneAndItsOwnNoticesQueueBehind) {
  notices->show(QStringLiteral("first"), {.actionLabel = QStringLiteral("Aç"), .action = [this] {
                                            // Inside the action "second" is already shown, so the
                                            // action runs only after its own notice has left the
                                            // screen.
                                            EXPECT_EQ(shown(), QStringLiteral("second"));
                                            notices->show(QStringLiteral("from the action"));
                                          }});
  notices->show(QStringLiteral("second"));
  notices->triggerAction();
  EXPECT_EQ(shown(), QStringLiteral("second"));
  // "second" is timed; ending it reveals the notice the action added behind it.
  clock->fire();
  EXPECT_EQ(shown(), QStringLiteral("from the action"));
}

TEST_F(NoticesTest, NoticesOfAScreenThatWentAwayAreWithdrawn) {
  auto screenA = std::make_unique<QObject>();
  auto screenB = std::make_unique<QObject>();
  int runs = 0;
  notices->show(QStringLiteral("A"),
                {.actionLabel = QStringLiteral("Aç"), .action = [&runs] { ++runs; }, .context = screenA.get()});
  notices->show(QStringLiteral("B"), {.context = screenB.get()});
  notices->show(QStringLiteral("C"));

  // B was waiting, so destroying its context drops it from the queue without it ever being shown.
  screenB.reset();  // waiting: skipped
  EXPECT_EQ(shown(), QStringLiteral("A"));
  // A is on screen and has an action, so it has no wait; destroying its context removes it at once
  // and C takes its place.
  screenA.reset();  // on screen: goes at once, its action never runs
  EXPECT_EQ(shown(), QStringLiteral("C"));
  EXPECT_EQ(runs, 0);
}

TEST_F(NoticesTest, LongTextIsCutToItsLineLimit) {
  const QString text = QStringLiteral("💬 Karşı taraf: ") + QStringLiteral("çok uzun bir mesaj ").repeated(30);
  notices->show(text, {.actionLabel = QStringLiteral("Yanıtla"), .action = [] {}, .maxLines = 3});
  ClampedLabel* label = notices->bar()->label();
  // The lines the label would lay out at its current width.
  const QStringList lines = label->linesAt(label->width());
  ASSERT_EQ(lines.size(), 3);
  // The third line ends in U+2026, the ellipsis, showing that the text was cut.
  EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
  // The full text stays reachable through the accessible name, though the screen shows three
  // lines.
  EXPECT_EQ(label->accessibleName(), text);
  // The bar's height follows the clamped text instead of the full text.
  EXPECT_EQ(label->height(), label->heightForWidth(label->width()));
}

TEST_F(NoticesTest, StandsAtTheBottomCentreAboveEverythingAndFollowsTheWindow) {
  auto* late = new QWidget(window.get());  // opened after the notice: a sheet, say
  notices->show(QStringLiteral("ID kopyalandı"));
  late->setGeometry(window->rect());
  late->show();
  late->raise();
  // late was raised over the bar, so raiseBar has to put the bar back on top.
  notices->raiseBar();
  for (const QSize size : {QSize(800, 600), QSize(420, 500)}) {
    window->resize(size);
    // Lets the resize be delivered so the bar can move to its new place before it is measured.
    QApplication::processEvents();
    // boxRect is in the bar's coordinates; adding the bar's position puts it in the window's,
    // since the bar is a direct child of the window.
    const QRect box = notices->bar()->boxRect().translated(notices->bar()->pos());
    EXPECT_NEAR(box.center().x(), window->width() / 2, 2);
    EXPECT_GT(box.bottom(), window->height() - 30);
    EXPECT_LE(box.bottom(), window->height());
    // At 420 px wide the box must still start inside the window's left edge.
    EXPECT_GE(box.left(), 0);
    QWidget* top = window->childAt(box.center());
    while (top && top->parentWidget() != window.get()) top = top->parentWidget();
    // childAt finds the deepest widget; walking up to the window's direct child shows that the
    // bar, not late, is on top at the box's centre.
    EXPECT_EQ(top, notices->bar());
  }
}

}  // namespace
}  // namespace kelo
