// The chat log of a session: order, unread count and change notifications.

#include <gtest/gtest.h>

#include "app/core/session/chat_log.h"
#include "tests/support/qt_printers.h"

namespace kelo {
namespace {

class ChatLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QObject::connect(&log, &ChatLog::changed, [this] { ++notified; });
  }

  QStringList texts() const {
    QStringList out;
    for (const ChatMsg& m : log.messages()) out.append(m.text());
    return out;
  }

  ChatLog log;
  int notified = 0;
};

TEST_F(ChatLogTest, StartsEmpty) {
  EXPECT_TRUE(log.messages().isEmpty());
  EXPECT_EQ(log.unread(), 0);
  EXPECT_FALSE(log.panelOpen());
}

TEST_F(ChatLogTest, KeepsMessagesInOrderAndNotifiesEachAdd) {
  log.add(ChatMsg(QStringLiteral("bir"), true));
  log.add(ChatMsg(QStringLiteral("iki"), false));
  log.add(ChatMsg(QStringLiteral("üç"), true));
  EXPECT_EQ(texts(), QStringList({QStringLiteral("bir"), QStringLiteral("iki"), QStringLiteral("üç")}));
  EXPECT_TRUE(log.messages().at(0).mine());
  EXPECT_FALSE(log.messages().at(1).mine());
  EXPECT_EQ(notified, 3);
}

TEST_F(ChatLogTest, UnreadCountsOnlyPeerMessagesWhileNoPanelIsOpen) {
  struct Step {
    bool panelOpen;
    bool mine;
    int unreadAfter;
  };
  const Step steps[] = {
      {false, true, 0},   // own message, panel closed
      {false, false, 1},  // peer message, panel closed
      {false, false, 2},
      {true, false, 2},   // peer message while a panel shows the log
      {true, true, 2},    // own message, panel open
      {false, true, 2},
      {false, false, 3},
  };
  for (const Step& s : steps) {
    log.setPanelOpen(s.panelOpen);
    log.add(ChatMsg(QStringLiteral("x"), s.mine));
    EXPECT_EQ(log.unread(), s.unreadAfter);
  }
  EXPECT_EQ(notified, 7);
}

TEST_F(ChatLogTest, SettingThePanelFlagDoesNotNotify) {
  log.setPanelOpen(true);
  EXPECT_TRUE(log.panelOpen());
  log.setPanelOpen(false);
  EXPECT_FALSE(log.panelOpen());
  EXPECT_EQ(notified, 0);
}

TEST_F(ChatLogTest, MarkReadNotifiesOnlyWhenSomethingWasUnread) {
  log.markRead();
  EXPECT_EQ(notified, 0);
  log.add(ChatMsg(QStringLiteral("a"), false));
  log.add(ChatMsg(QStringLiteral("b"), false));
  ASSERT_EQ(notified, 2);
  log.markRead();
  EXPECT_EQ(log.unread(), 0);
  EXPECT_EQ(log.messages().size(), 2);
  EXPECT_EQ(notified, 3);
  log.markRead();
  EXPECT_EQ(notified, 3);
}

TEST_F(ChatLogTest, AListenerThatMarksReadOnEveryChangeDoesNotLoop) {
  // What an open chat panel does.
  QObject::connect(&log, &ChatLog::changed, &log, &ChatLog::markRead);
  log.add(ChatMsg(QStringLiteral("a"), false));
  EXPECT_EQ(log.unread(), 0);
  EXPECT_EQ(notified, 2);  // the add, then the markRead it caused
}

TEST_F(ChatLogTest, ClearRemovesEverythingAndAlwaysNotifies) {
  log.clear();
  EXPECT_EQ(notified, 1);
  log.add(ChatMsg(QStringLiteral("a"), false));
  log.add(ChatMsg(QStringLiteral("b"), true));
  log.clear();
  EXPECT_TRUE(log.messages().isEmpty());
  EXPECT_EQ(log.unread(), 0);
  EXPECT_EQ(notified, 4);
}

TEST(ChatMsg, TakesItsTimeWhenMade) {
  const QDateTime before = QDateTime::currentDateTime();
  const ChatMsg msg(QStringLiteral("selam"), true);
  const QDateTime after = QDateTime::currentDateTime();
  EXPECT_EQ(msg.text(), QStringLiteral("selam"));
  EXPECT_TRUE(msg.mine());
  EXPECT_EQ(msg.time().timeSpec(), Qt::LocalTime);
  EXPECT_GE(msg.time(), before);
  EXPECT_LE(msg.time(), after);
}

// A peer that sends line after line: the log keeps the newest lines only, and
// says how many were added, so that a reader still sees which are new.
TEST_F(ChatLogTest, KeepsOnlyTheNewestMessages) {
  const qsizetype most = ChatLog::kMaxMessages;
  const qsizetype sent = most + 120;
  for (qsizetype i = 0; i < sent; ++i) log.add(ChatMsg(QString::number(i), false));
  ASSERT_EQ(log.messages().size(), most);
  EXPECT_EQ(log.messages().first().text(), QString::number(sent - most));
  EXPECT_EQ(log.messages().last().text(), QString::number(sent - 1));
  EXPECT_EQ(log.added(), sent);
  EXPECT_EQ(log.unread(), most) << "no more unread than there are messages";
  EXPECT_EQ(notified, sent);
  log.clear();
  EXPECT_EQ(log.added(), 0);
  EXPECT_TRUE(log.messages().isEmpty());
}

}  // namespace
}  // namespace kelo
