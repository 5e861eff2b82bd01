/*
 * Drives a ChatPanel built over a ChatLog inside the fixture's window and checks what it shows and
 * how it ties to that log. The tests cover the empty note versus the message list, and the log's
 * panelOpen flag and unread count while a panel stands, after it is released and after it is
 * deleted. They also cover trimming and sending by Enter, Return or the send button, how the field
 * grows, scrolling on change, bubble placement and width, time text, the optional close button,
 * use inside a BottomSheet, and a log deleted before its panel. Most tests build their panel
 * through makePanel.
 */
#include "app/ui/chat_panel.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/core/session/chat_log.h"
#include "app/ui/widgets/bottom_sheet.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/clamped_label.h"
#include "tests/support/qt_printers.h"
#include "tests/ui/widget_fixture.h"

namespace kelo {
namespace {

using test::runTask;
using test::waitUntil;

// A session's chat log, what the panel handed to the send action (which, like
// the sessions, adds the message to the log), and a panel in the window.
class ChatPanelTest : public test::WindowTest {
 protected:
  // The log lives in the fixture, so it outlasts every panel a test deletes; tests read its unread
  // count and panelOpen flag to see what the panel did to it.
  ChatLog log;
  // Every text the send action was given, in order; tests clear it to tell whether one key press
  // sent anything.
  QStringList sent;
  // Counts calls of the close action, which exists only when makePanel is asked for it.
  int closes = 0;

  // The send action both records the text and adds it to the log as an own message (true), so the
  // panel sees its own sends come back through the log. The close action stays empty unless
  // withClose is set, and that alone decides whether a close button appears. Inserting at index 0
  // with stretch 1 puts the panel above anything else in the window's vertical layout and gives it
  // the spare height.
  ChatPanel* makePanel(bool withClose = false) {
    auto send = [this](const QString& text) {
      sent << text;
      log.add(ChatMsg(text, true));
    };
    ChatPanel::CloseAction close;
    if (withClose) close = [this] { ++closes; };
    auto* panel = new ChatPanel(&log, send, close);
    static_cast<QVBoxLayout*>(window->layout())->insertWidget(0, panel, 1);
    panel->show();
    return panel;
  }
  void addPeer(int n, const QString& text = QStringLiteral("Merhaba")) {
    // With n > 1 each message gets a 1-based number, e.g. addPeer(3) adds "Merhaba 1" to "Merhaba
    // 3"; with n == 1 the bare text is added, which is why single-message checks compare against
    // the text as given.
    for (int i = 0; i < n; ++i) log.add(ChatMsg(n > 1 ? QStringLiteral("%1 %2").arg(text).arg(i + 1) : text, false));
  }
  static QStringList texts(ChatPanel* panel) {
    // Collects the bubbles' accessible names, which the tests treat as the shown message text, in
    // the panel's order.
    QStringList out;
    for (QWidget* b : panel->bubbles()) out << b->accessibleName();
    return out;
  }
};

TEST_F(ChatPanelTest, AnEmptyLogShowsTheNoteAndNoList) {
  ChatPanel* panel = makePanel();
  EXPECT_TRUE(panel->emptyText()->isVisible());
  EXPECT_EQ(panel->emptyText()->text(), QStringLiteral("Henüz mesaj yok"));
  EXPECT_FALSE(panel->messageArea()->isVisible());
  EXPECT_TRUE(panel->bubbles().isEmpty());

  // One message hides the note and shows the list; clearing the log must bring the note back and
  // leave no bubbles.
  addPeer(1);
  EXPECT_FALSE(panel->emptyText()->isVisible());
  EXPECT_TRUE(panel->messageArea()->isVisible());
  log.clear();
  EXPECT_TRUE(panel->emptyText()->isVisible());
  EXPECT_TRUE(panel->bubbles().isEmpty()) << "a cleared log starts over";
}

TEST_F(ChatPanelTest, WhileOpenThePeersMessagesAreNotUnread) {
  // Three peer messages and one own message: only the peer's count as unread, so unread is 3
  // before any panel exists.
  addPeer(3);
  log.add(ChatMsg(QStringLiteral("benimki"), true));
  ASSERT_EQ(log.unread(), 3);

  // A QPointer, so the delete below leaves it null instead of dangling.
  QPointer<ChatPanel> panel = makePanel();
  EXPECT_TRUE(log.panelOpen());
  EXPECT_EQ(log.unread(), 0) << "opening reads what was waiting";
  EXPECT_EQ(texts(panel), (QStringList{"Merhaba 1", "Merhaba 2", "Merhaba 3", "benimki"}));
  addPeer(1, QStringLiteral("Orada mısın?"));
  EXPECT_EQ(log.unread(), 0);
  EXPECT_EQ(texts(panel).last(), QStringLiteral("Orada mısın?"));

  // Deleting the panel must clear panelOpen; a peer message after that counts as unread again,
  // while the log still holds all six messages.
  delete panel;
  EXPECT_FALSE(log.panelOpen());
  addPeer(1);
  EXPECT_EQ(log.unread(), 1) << "closed, the peer's messages count again";
  EXPECT_EQ(log.messages().size(), 6) << "the panel never changes the log";
}

// Once the log is full it lets go of its oldest lines: the panel goes on
// showing each new line, and only the lines the log keeps.
TEST_F(ChatPanelTest, AFullLogKeepsShowingTheNewestLines) {
  ChatPanel* panel = makePanel();
  // Worked case: adding most + 2 numbered messages drops "Merhaba 1" and "Merhaba 2", and one more
  // message drops "Merhaba 3". That leaves "Merhaba 4" as the first bubble and "en yeni" as the
  // last.
  const int most = int(ChatLog::kMaxMessages);
  addPeer(most + 2);
  EXPECT_EQ(panel->bubbles().size(), most);
  addPeer(1, QStringLiteral("en yeni"));
  const QStringList shown = texts(panel);
  ASSERT_EQ(shown.size(), most);
  EXPECT_EQ(shown.first(), QStringLiteral("Merhaba %1").arg(4));
  EXPECT_EQ(shown.last(), QStringLiteral("en yeni"));
}

TEST_F(ChatPanelTest, AReleasedPanelLetsGoOfTheLogBeforeItIsDeleted) {
  QPointer<ChatPanel> first = makePanel();
  // release() detaches the panel from the log while the widget stays alive: panelOpen drops at
  // once, new peer messages count as unread, and the panel's bubble list is empty.
  first->release();
  EXPECT_FALSE(log.panelOpen());
  addPeer(1);
  EXPECT_EQ(log.unread(), 1) << "released, the peer's messages count again";
  EXPECT_EQ(texts(first), QStringList{}) << "a released panel shows no more";

  // A panel opened while the released one still stands keeps the log open after it goes.
  QPointer<ChatPanel> second = makePanel();
  // Deleting the released panel after a second one opened must not clear the flag the second set,
  // so panelOpen stays true and new messages stay read.
  delete first;
  EXPECT_TRUE(log.panelOpen());
  addPeer(1);
  EXPECT_EQ(log.unread(), 0);
  delete second;
}

TEST_F(ChatPanelTest, SendsTheTrimmedTextAndKeepsBlankInput) {
  ChatPanel* panel = makePanel();
  // Each row gives the typed text and what should be sent; spaces, tabs and new lines are trimmed
  // from both ends while inner new lines are kept.
  const struct {
    const char* name;
    QString typed;
    QString sent;  // empty: nothing is sent and the field keeps the text
  } cases[] = {
      {"blanks around", "  merhaba  ", "merhaba"},
      {"only blanks", "    ", ""},
      {"only new lines", "\n\n", ""},
      {"blanks and new lines", " \n\t \n", ""},
      {"inner new line", " satır bir\nsatır iki \n", "satır bir\nsatır iki"},
  };
  // Each case is tried in three ways: the keypad Enter key, the Return key and a left click on the
  // send button.
  enum class Way { enter, returnKey, button };
  for (Way way : {Way::enter, Way::returnKey, Way::button}) {
    for (const auto& c : cases) {
      // The way prints as 0, 1 or 2, in the enum's order.
      SCOPED_TRACE(testing::Message() << c.name << " by " << static_cast<int>(way));
      // One panel serves all fifteen presses, so sent is cleared each time to tie the check to
      // this press alone.
      sent.clear();
      panel->input()->setPlainText(c.typed);
      switch (way) {
        case Way::enter: QTest::keyClick(panel->input(), Qt::Key_Enter); break;
        case Way::returnKey: QTest::keyClick(panel->input(), Qt::Key_Return); break;
        case Way::button: QTest::mouseClick(panel->sendButton(), Qt::LeftButton); break;
      }
      // A blank case must send nothing and leave the field untouched; a real case sends exactly
      // one trimmed text, empties the field, and shows that text as the newest bubble.
      if (c.sent.isEmpty()) {
        EXPECT_TRUE(sent.isEmpty());
        EXPECT_EQ(panel->input()->toPlainText(), c.typed) << "the field keeps what it holds";
      } else {
        EXPECT_EQ(sent, QStringList{c.sent});
        EXPECT_EQ(panel->input()->toPlainText(), QString());
        EXPECT_EQ(texts(panel).last(), c.sent);
      }
    }
  }
}

TEST_F(ChatPanelTest, TypingAndShiftEnterWriteLinesThatEnterSends) {
  ChatPanel* panel = makePanel();
  // Shift+Return inserts a line break instead of sending, so the two typed parts join with a new
  // line and go out only on the plain Return.
  panel->input()->setFocus();
  test::typeText(panel->input(), QStringLiteral("Günaydın"));
  QTest::keyClick(panel->input(), Qt::Key_Return, Qt::ShiftModifier);
  test::typeText(panel->input(), QStringLiteral("ekranı görüyorum"));
  EXPECT_TRUE(sent.isEmpty());
  QTest::keyClick(panel->input(), Qt::Key_Return);
  EXPECT_EQ(sent, QStringList{QStringLiteral("Günaydın\nekranı görüyorum")});
}

TEST_F(ChatPanelTest, TheFieldGrowsToFourLinesThenScrolls) {
  ChatPanel* panel = makePanel();
  window->resize(420, 600);
  QApplication::processEvents();
  QList<int> heights;
  QString text = QStringLiteral("satır");
  // Heights are sampled for one to six lines, with events processed so the new height is applied
  // before reading it.
  for (int lines = 1; lines <= 6; ++lines) {
    panel->input()->setPlainText(text);
    QApplication::processEvents();
    heights << panel->input()->height();
    text += QStringLiteral("\nsatır");
  }
  const int line = QFontMetrics(panel->input()->font()).lineSpacing();
  // From one to four lines each step adds exactly one line spacing of the field's font; the fifth
  // and sixth lines leave the height at its four-line value.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(heights[i] - heights[i - 1], line) << i;
  EXPECT_EQ(heights[4], heights[3]);
  EXPECT_EQ(heights[5], heights[3]);
}

TEST_F(ChatPanelTest, AChangeScrollsToTheEndButOpeningDoesNot) {
  // Forty old messages in a 500 px high window overflow the view. Waiting for the bar's maximum to
  // become positive shows layout is done, and a value still at 0 shows opening stays at the top.
  addPeer(40, QStringLiteral("Eski mesaj"));
  window->resize(420, 500);
  ChatPanel* panel = makePanel();
  QScrollBar* bar = panel->messageArea()->verticalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), 0) << "the oldest messages first";

  // A new message must bring the bar to its maximum, and with the panel open it stays read.
  addPeer(1, QStringLiteral("Yeni"));
  EXPECT_TRUE(waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
  EXPECT_EQ(log.unread(), 0);
  // From the top again, a 600-character own message must still end with the view at the new
  // maximum.
  bar->setValue(0);
  log.add(ChatMsg(QString(600, QLatin1Char('x')), true));
  EXPECT_TRUE(waitUntil([&] { return bar->value() == bar->maximum(); })) << "also after a tall bubble";
}

TEST_F(ChatPanelTest, BubblesStandAtTheirSidesAndWrapWithinTheirWidth) {
  window->resize(700, 600);
  ChatPanel* panel = makePanel();
  log.add(ChatMsg(QStringLiteral("kısa"), true));
  log.add(ChatMsg(QStringLiteral("Uzun bir mesaj, ").repeated(12), false));
  log.add(ChatMsg(QString(200, QLatin1Char('w')), true));  // one word longer than a line
  const QList<QWidget*> bubbles = panel->bubbles();
  ASSERT_EQ(bubbles.size(), 3);
  // Once laid out, each bubble is as tall as its text needs at its width.
  ASSERT_TRUE(waitUntil([&] {
    // A bubble's height equals heightForWidth(width) only after layout has settled, so the test
    // waits for all three before measuring.
    return std::all_of(bubbles.begin(), bubbles.end(), [](QWidget* b) { return b->height() == b->heightForWidth(b->width()); });
  }));
  QWidget* list = panel->messageArea()->widget();
  for (QWidget* b : bubbles) {
    SCOPED_TRACE(b->accessibleName().left(20).toStdString());
    EXPECT_LE(b->width(), ChatPanel::kMaxBubbleWidth);
    EXPECT_GT(b->height(), 0);
  }
  // One past the last pixel inside the right margin: since QRect::right() is the last pixel, a
  // bubble flush against it has geometry().right() + 1 == right.
  const int right = list->width() - list->layout()->contentsMargins().right();
  const int left = list->layout()->contentsMargins().left();
  EXPECT_EQ(bubbles[0]->geometry().right() + 1, right) << "own messages at the right edge";
  EXPECT_LT(bubbles[0]->width(), 100) << "a short message makes a narrow bubble";
  EXPECT_EQ(bubbles[1]->geometry().left(), left) << "the other side's at the left";
  EXPECT_EQ(bubbles[1]->width(), ChatPanel::kMaxBubbleWidth);
  EXPECT_GT(bubbles[1]->height(), 3 * bubbles[0]->height() / 2) << "a long message wraps";
  // The unbroken 200-character word still gets a bubble within 12 px of the cap, and a height over
  // one and a half short bubbles shows it is broken across lines.
  EXPECT_GE(bubbles[2]->width(), ChatPanel::kMaxBubbleWidth - 12);
  EXPECT_GT(bubbles[2]->height(), 3 * bubbles[0]->height() / 2) << "so does a long word";
}

TEST_F(ChatPanelTest, TimesShowHourAndMinuteWithTwoDigits) {
  const struct {
    QTime time;
    const char* shown;
  } cases[] = {{QTime(9, 5), "09:05"}, {QTime(21, 40), "21:40"}, {QTime(0, 0, 59), "00:00"}, {QTime(23, 59), "23:59"}};
  for (const auto& c : cases)
    EXPECT_EQ(chatTime(QDateTime(QDate(2026, 3, 5), c.time)), QString::fromLatin1(c.shown)) << c.shown;

  ChatPanel* panel = makePanel();
  addPeer(1);
  ASSERT_EQ(panel->bubbles().size(), 1);
  // A bubble's accessible description carries its message's time in chatTime form.
  EXPECT_EQ(panel->bubbles()[0]->accessibleDescription(), chatTime(log.messages()[0].time()));
}

TEST_F(ChatPanelTest, OnlyACloseActionMakesACloseButton) {
  ChatPanel* plain = makePanel();
  // Without a close action, closeButton() is null and no Button child carries the close icon.
  EXPECT_EQ(plain->closeButton(), nullptr);
  for (auto* b : plain->findChildren<Button*>()) EXPECT_NE(b->iconName(), QStringLiteral("close"));
  delete plain;

  ChatPanel* side = makePanel(true);
  // With one, the button has the name checked here and a click calls the action exactly once.
  ASSERT_NE(side->closeButton(), nullptr);
  EXPECT_EQ(test::accessibleName(side->closeButton()), QStringLiteral("Kapat"));
  QTest::mouseClick(side->closeButton(), Qt::LeftButton);
  EXPECT_EQ(closes, 1);
  test::expectNamedControls(side);
}

TEST_F(ChatPanelTest, InASheetTheFieldTakesTheFocusAndClosingTheSheetClosesThePanel) {
  addPeer(2);
  auto send = [this](const QString& text) { log.add(ChatMsg(text, true)); };
  // This panel has no close action; it is handed to a BottomSheet over the fixture's field, and
  // what open() returns is kept to be run to its end after Escape.
  QPointer<ChatPanel> panel = new ChatPanel(&log, send);
  QPointer<BottomSheet> sheet = new BottomSheet(field, panel);
  sheet->setHeightFraction(0.6);
  auto closed = sheet->open();
  // Opening the sheet must move focus into the field, and the standing panel marks the log open.
  EXPECT_TRUE(waitUntil([&] { return panel->input()->hasFocus(); }));
  EXPECT_TRUE(log.panelOpen());
  test::typeText(panel->input(), QStringLiteral("Selam"));
  QTest::keyClick(panel->input(), Qt::Key_Return);
  EXPECT_EQ(log.messages().last().text(), QStringLiteral("Selam"));
  // Focus stays in the field after a send, so the next message can be typed at once.
  EXPECT_TRUE(panel->input()->hasFocus());
  // Tab leaves the field (it writes no tab) for the send button.
  test::typeText(panel->input(), QStringLiteral("Tekrar"));
  // The field's text staying unchanged after tabbing shows Tab wrote no tab character; Space on
  // the focused button then sends it.
  ASSERT_TRUE(test::tabTo(panel->sendButton()));
  EXPECT_EQ(panel->input()->toPlainText(), QStringLiteral("Tekrar"));
  QTest::keyClick(panel->sendButton(), Qt::Key_Space);
  EXPECT_EQ(log.messages().last().text(), QStringLiteral("Tekrar"));
  test::expectNamedControls(panel);

  // Escape in the field closes the sheet; once the open task finishes, the panel is gone and
  // panelOpen is false.
  QTest::keyClick(panel->input(), Qt::Key_Escape);
  runTask(std::move(closed));
  EXPECT_TRUE(test::waitGone(panel));
  EXPECT_FALSE(log.panelOpen());
}

TEST_F(ChatPanelTest, ALogThatGoesFirstLeavesThePanelStanding) {
  auto* early = new ChatLog();
  // The send action does nothing, so nothing sent here can reach any log.
  QPointer<ChatPanel> panel = new ChatPanel(early, [](const QString&) {});
  window->layout()->addWidget(panel);
  early->add(ChatMsg(QStringLiteral("son söz"), false));
  // The log goes first while the panel stands; the panel must stay usable afterwards.
  delete early;
  panel->input()->setPlainText(QStringLiteral("hâlâ burada"));
  panel->send();
  // Still one bubble: the send action adds nothing, and the log that would echo the text is gone.
  EXPECT_EQ(panel->bubbles().size(), 1);
  delete panel;  // must not touch the log
}

}  // namespace
}  // namespace kelo
