// One end of a peer session's channels, whichever role registers with it.
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "app/core/protocol/control_messages.h"
#include "app/core/session/peer_link.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_data_channel.h"
#include "tests/support/manual_clock.h"

namespace kelo {
namespace {

using std::chrono::milliseconds;

// An already finished task, for the raw "ping" handler, which must hand back a QCoro::Task.
QCoro::Task<> nothingToDo() { co_return; }

// Keeps the clipboard in a field: a test sets value to what the link should find when it reads,
// and reads value to see what the link wrote; nullopt means nothing has been written.
class MemoryClipboard : public SessionClipboard {
 public:
  std::optional<QString> value;
  std::optional<QString> text() override { return value; }
  void setText(const QString& text) override { value = text; }
};

class PeerLinkTest : public ::testing::Test {
 protected:
  // The control channel is set open before it is attached, so the link receives it already open.
  PeerLinkTest() {
    link = std::make_unique<PeerLink>(PeerLink::Options{.clock = clock, .clipboard = clipboard, .files = {}});
    ctl->setState(rtc::DataChannelState::open);
    link->attach(ctl);
  }
  // Runs what the handlers started.
  void settle() { QCoreApplication::processEvents(); }

  // ManualClock moves only through advance(), so the clipboard readings in these tests happen only
  // where a test advances it.
  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
  std::shared_ptr<test::FakeDataChannel> ctl = std::make_shared<test::FakeDataChannel>(QStringLiteral("ctl"));
  std::unique_ptr<PeerLink> link;
};

TEST_F(PeerLinkTest, EachTypeReachesItsHandlerOnlyWithARecordItsReaderTakes) {
  std::vector<int> selected;  // not QList: Qt compares two empty ones through a null pointer
  int pings = 0;
  link->on<control::SelectScreen>([&](const control::SelectScreen& s) { selected.push_back(s.index); });
  link->on(QStringLiteral("ping"), [&](Json) -> QCoro::Task<> {
    ++pings;
    return nothingToDo();
  });
  struct Case {
    const char* text;
    std::vector<int> selected;
    int pings;
  };
  // Every case starts from zeroed counters. For example, {"t":"scr","i":"2"} reaches neither
  // handler, because the SelectScreen reader refuses a string "i" and the raw "ping" handler is
  // registered only for "ping".
  const Case cases[] = {
      {R"({"t":"scr","i":1})", {1}, 0},
      {R"({"t":"scr"})", {}, 0},            // "i" is required: the reader refuses it
      {R"({"t":"scr","i":"2"})", {}, 0},    // "i" of another type
      {R"({"t":"ping","ts":3})", {}, 1},    // a raw handler takes the message as it is
      {R"({"t":"unknown"})", {}, 0},
      {R"(not json)", {}, 0},
  };
  for (const Case& c : cases) {
    selected.clear();
    pings = 0;
    // The handlers start tasks, so settle() must run before the counters are checked.
    ctl->receiveText(QString::fromUtf8(c.text));
    settle();
    EXPECT_EQ(selected, c.selected) << c.text;
    EXPECT_EQ(pings, c.pings) << c.text;
  }
}

TEST_F(PeerLinkTest, TheGateDropsWhatTheRoleDoesNotHandleAndARoleReplacesABuiltIn) {
  QStringList chats;
  link->on<control::Chat>([&](const control::Chat& chat) { chats << chat.s; });
  // The gate lets only "chat" through, so the "clip" message below never reaches the clipboard.
  link->setGate([](const QString& type) { return type == QLatin1String("chat"); });
  ctl->receiveText(QStringLiteral(R"({"t":"chat","s":"merhaba"})"));
  ctl->receiveText(QStringLiteral(R"({"t":"clip","s":"geçmez"})"));
  settle();
  EXPECT_EQ(chats, QStringList{QStringLiteral("merhaba")});
  EXPECT_TRUE(link->chat().messages().isEmpty()) << "the role's handler replaced the built-in one";
  EXPECT_FALSE(clipboard->value) << "the gate refused the clipboard";
}

TEST_F(PeerLinkTest, ChatGoesIntoTheLogBothWays) {
  QStringList heard;
  QObject::connect(link.get(), &PeerLink::chatReceived, [&](const QString& text) { heard << text; });
  // The text is sent and logged trimmed, as "selam". The whitespace-only text that follows is
  // neither sent nor logged, so the log holds two entries: this one and the received one.
  link->sendChat(QStringLiteral("  selam  "));
  link->sendChat(QStringLiteral("   "));
  ctl->receiveText(QStringLiteral(R"({"t":"chat","s":"nasılsın"})"));
  settle();
  ASSERT_EQ(link->chat().messages().size(), 2);
  EXPECT_EQ(link->chat().messages()[0].text(), QStringLiteral("selam"));
  EXPECT_TRUE(link->chat().messages()[0].mine());
  EXPECT_FALSE(link->chat().messages()[1].mine());
  EXPECT_EQ(heard, QStringList{QStringLiteral("nasılsın")});
  EXPECT_EQ(ctl->sentTexts(), QStringList{QStringLiteral(R"({"t":"chat","s":"selam"})")});
}

TEST_F(PeerLinkTest, ClipboardSyncSendsChangesButNeitherTheBaselineNorAnEcho) {
  clipboard->value = QStringLiteral("önceden");
  link->startClipboardSync();
  // No reading is sent for the starting value "önceden". Each 700 ms advance is long enough for a
  // reading, as the send after the third advance shows.
  clock->advance(milliseconds(700));
  EXPECT_TRUE(ctl->sentTexts().isEmpty()) << "the first reading is the baseline";
  // The received text becomes the clipboard value, and the next reading must not send it back as a
  // change.
  ctl->receiveText(QStringLiteral(R"({"t":"clip","s":"karşıdan"})"));
  settle();
  EXPECT_EQ(clipboard->value, QStringLiteral("karşıdan"));
  clock->advance(milliseconds(700));
  EXPECT_TRUE(ctl->sentTexts().isEmpty()) << "a received text is not sent back";
  clipboard->value = QStringLiteral("yeni");
  clock->advance(milliseconds(700));
  EXPECT_EQ(ctl->sentTexts(), QStringList{QStringLiteral(R"({"t":"clip","s":"yeni"})")});
  // After stopping, the change to "sonra" is not sent, so the count stays at the one "yeni"
  // message.
  link->stopClipboardSync();
  clipboard->value = QStringLiteral("sonra");
  clock->advance(milliseconds(700));
  EXPECT_EQ(ctl->sentTexts().size(), 1) << "stopped";
}

TEST_F(PeerLinkTest, NothingIsSentOnceTheChannelsAreDropped) {
  // Once the channels are dropped, send() returns false, and sendChat() neither sends nor logs.
  link->dropChannels();
  EXPECT_FALSE(link->send(control::Ping{}.toJson()));
  link->sendChat(QStringLiteral("kimse yok"));
  EXPECT_TRUE(link->chat().messages().isEmpty());
  EXPECT_TRUE(ctl->sentTexts().isEmpty());
}

TEST_F(PeerLinkTest, BytesThatArriveAfterTheTransferClosedAreNotKeptForTheNextFile) {
  auto file = std::make_shared<test::FakeDataChannel>(QStringLiteral("file"));
  file->setState(rtc::DataChannelState::open);
  link->attach(file);
  // "early" is 5 bytes. No file has been announced yet, so they are held as pending.
  file->receiveBinary("early");
  EXPECT_EQ(link->files().pendingBytes(), 5) << "held until their file is announced";
  // runTask drives the close coroutine to its end, and the pending bytes go with it.
  test::runTask(link->files().close());
  // The session is over, but the channel has not been let go of yet.
  file->receiveBinary("late");
  // Bytes that arrive after close are not held, so a later file cannot start with them.
  EXPECT_EQ(link->files().pendingBytes(), 0);
}

}  // namespace
}  // namespace kelo
