// The host's side of a running session, driven from the home page against a
// viewer on the other end of the real kelo-signal (in-memory peer connections):
// chat both ways, files both ways, the microphone.
#include <functional>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

#include "app/core/identity/identity.h"
#include "app/platform/input_services.h"
#include "app/ui/chat_panel.h"
#include "app/ui/widgets/clamped_label.h"
#include "app/ui/host_settings_sheet.h"
#include "app/ui/my_id_card.h"
#include "app/ui/widgets/bottom_sheet.h"
#include "app/ui/widgets/modal_layer.h"
#include "base/async.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/count_badge.h"
#include "app/ui/widgets/notice_bar.h"
#include "app/ui/widgets/notices.h"
#include "tests/support/qt_printers.h"
#include "tests/support/qt_test_main.h"
#include "tests/ui/home_fixture.h"

namespace kelo::test {
namespace {

// Adds the lookups the hosted-session tests share to the home-page fixture. Each test calls
// openPage() and connectViewer() itself before it uses them.
class HostedSessionTest : public HomePageTest {
 protected:
  // The card pointer is dereferenced without a check, so this is valid only after openPage() has
  // built the page.
  MyIdCard& card() const { return *page->idCard(); }
  // What the chat button's badge shows (it is made with the first unread message).
  int badgeCount() const {
    CountBadge* badge = card().chatButton()->badge();
    // A badge that exists but is hidden counts as zero, the same as no badge at all. That lets a
    // test wait for 0 after reading without knowing whether the badge was removed or only hidden.
    return badge && badge->isVisible() ? badge->count() : 0;
  }
  // The file dialog the page opened, once it is on screen.
  QFileDialog* fileDialog() const {
    QFileDialog* dialog = nullptr;
    // The predicate stores each widget it finds in dialog. If the wait times out, the returned
    // pointer is whatever was last found, which may be null, so callers assert on it.
    waitUntil([&] { return (dialog = window->findChild<QFileDialog*>()) && dialog->isVisible(); });
    return dialog;
  }
};

TEST_F(HostedSessionTest, ChatFromTheViewerRaisesANoticeThatOpensTheChat) {
  openPage();
  connectViewer();
  // Clearing the recorded program calls here means the later calls("focus") == 1 counts only the
  // raise caused by this chat line, not anything from connecting.
  program.clear();
  // The padding around the text is sent on purpose: the expected notice text below has it trimmed.
  fromViewer(Json{{"t", "chat"}, {"s", "  Merhaba, ekranı görüyorum  "}});
  ASSERT_TRUE(waitUntil([&] { return notices().hasCurrent(); }));
  EXPECT_EQ(notices().currentText(), QStringLiteral("💬 Test görüntüleyici: Merhaba, ekranı görüyorum"));
  EXPECT_EQ(calls("focus"), 1) << "the window comes to the front";
  EXPECT_EQ(notices().bar()->actionButton()->text(), QStringLiteral("Yanıtla"));
  EXPECT_EQ(badgeCount(), 1);

  // A notice with an action stays until it is used; "Yanıtla", reached by
  // keyboard, opens the chat.
  ASSERT_TRUE(tabTo(notices().bar()->actionButton()));
  QTest::keyClick(notices().bar()->actionButton(), Qt::Key_Return);
  auto* sheet = topLayer<BottomSheet>(window.get());
  ASSERT_TRUE(sheet);
  auto* chat = sheet->findChild<ChatPanel*>();
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->log(), &host().peer()->chat());
  EXPECT_EQ(chat->bubbles().size(), 1);
  // The chat sheet opens at 60% of the window's height, checked to within one pixel.
  EXPECT_NEAR(sheet->panel()->height(), window->height() * 0.6, 1.0);
  // The badge clears asynchronously once the panel shows the message, so this waits rather than
  // checking at once.
  ASSERT_TRUE(waitUntil([&] { return badgeCount() == 0; })) << "read in the chat";

  // The host's answer reaches the viewer.
  chat->input()->setPlainText(QStringLiteral("Hoş geldin"));
  QTest::mouseClick(chat->sendButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !viewer->controlOfType("chat").empty(); }));
  EXPECT_EQ(viewer->controlOfType("chat")[0]["s"], "Hoş geldin");

  // While the chat is open its messages show there: no notice over it, nothing unread.
  const qsizetype shownBefore = noticesShown.size();
  fromViewer(Json{{"t", "chat"}, {"s", "Teşekkürler"}});
  // Three bubbles are the viewer's first line, the host's reply and this new line.
  ASSERT_TRUE(waitUntil([&] { return chat->bubbles().size() == 3; }));
  // Flushes queued events so that a notice raised late would still be counted by the checks that
  // follow.
  QApplication::processEvents();
  EXPECT_EQ(noticesShown.size(), shownBefore);
  EXPECT_FALSE(notices().hasCurrent());
  EXPECT_EQ(badgeCount(), 0);
  EXPECT_EQ(calls("focus"), 1) << "the open chat does not bring the window forward again";
  // Dismissed so no modal layer stays open after the test ends.
  sheet->dismiss();
}

TEST_F(HostedSessionTest, AfterTheViewerHangsUpTheOpenChatKeepsTheConversationAndTheUnsentText) {
  openPage();
  connectViewer();
  fromViewer(Json{{"t", "chat"}, {"s", "Görüşmek üzere"}});
  ASSERT_TRUE(waitUntil([&] { return badgeCount() == 1; }));
  dismissNotice();
  QTest::mouseClick(card().chatButton(), Qt::LeftButton);
  auto* sheet = topLayer<BottomSheet>(window.get());
  ASSERT_TRUE(sheet);
  // A QPointer turns null if the panel is destroyed when the session ends, which is what the check
  // after the hang-up relies on.
  QPointer<ChatPanel> chat = sheet->findChild<ChatPanel*>();
  ASSERT_TRUE(chat);
  ASSERT_TRUE(waitUntil([&] { return chat->input()->hasFocus(); }));
  typeText(chat->input(), QStringLiteral("Yarın devam"));

  // The viewer's hang-up is run to its end before the host side is checked.
  runTask(viewer->hangUp());
  // Leaving inSession and releasing the peer are awaited separately; the second proves the chat
  // log is no longer held by a session.
  ASSERT_TRUE(waitUntil([&] { return host().state() != HostState::inSession; }));
  ASSERT_TRUE(waitUntil([&] { return host().peer() == nullptr; })) << "the session let go of its chat";
  ASSERT_TRUE(chat) << "the sheet stays open";
  EXPECT_TRUE(sheet->isOpen());
  EXPECT_EQ(chat->bubbles().size(), 1) << "the conversation stays readable";
  // The empty-state text stays hidden because the panel still has a bubble to show.
  EXPECT_FALSE(chat->emptyText()->isVisible());
  EXPECT_TRUE(chat->closedNote()->isVisible());
  EXPECT_EQ(chat->closedNote()->text(), QStringLiteral("Oturum sona erdi: mesaj gönderilemez. Yazdığın metin alanda kalır."));
  EXPECT_FALSE(chat->sendButton()->isEnabled());

  // Enter neither sends nor loses what was written.
  const qsizetype sentBefore = viewer->controlOfType("chat").size();
  QTest::keyClick(chat->input(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(chat->input()->toPlainText(), QStringLiteral("Yarın devam"));
  EXPECT_EQ(viewer->controlOfType("chat").size(), size_t(sentBefore));
  EXPECT_EQ(chat->bubbles().size(), 1);
  sheet->dismiss();
}

// How the host's chat can be open, or have been, without the user reading what comes in.
enum class Unread { closedWithEscape, underTheSettings, windowBehindAnother };

// The name becomes the test's suffix through the name generator at the instantiation; place
// selects the branch in leave().
struct UnreadPlace {
  const char* name;
  Unread place;
};

class ChatNotBeingReadTest : public HostedSessionTest, public ::testing::WithParamInterface<UnreadPlace> {
 protected:
  // Held by the fixture so the front window stays alive, and in front, until the test ends.
  std::unique_ptr<QWidget> other;  // another program's window, in front

  // Takes the open chat sheet into the unread state chosen by the test parameter. After this, an
  // incoming message must raise a notice again.
  void leave(BottomSheet* chatSheet) {
    switch (GetParam().place) {
      case Unread::closedWithEscape:
        // The key goes to whichever widget has focus; the test first waits until that is the chat
        // input.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_FALSE(chatSheet->isOpen());
        break;
      case Unread::underTheSettings:
        // The settings sheet is opened as a named background task over the chat. The chat stays
        // underneath, which is why two layers are awaited.
        spawn(HostSettingsSheet::open(page, host().id(), InputServices::channel()), QStringLiteral("settings"));
        ASSERT_TRUE(waitUntil([&] { return layers().size() == 2; }));
        break;
      case Unread::windowBehindAnother:
        other = std::make_unique<QWidget>();
        other->resize(200, 200);
        other->show();
        // Making the other widget the active window puts the app's window behind it; the wait
        // confirms the app window lost activation.
        QApplication::setActiveWindow(other.get());
        ASSERT_TRUE(waitUntil([&] { return !window->isActiveWindow(); }));
        break;
    }
  }
};

TEST_P(ChatNotBeingReadTest, AMessageRaisesItsNotice) {
  openPage();
  connectViewer();
  QTest::mouseClick(card().chatButton(), Qt::LeftButton);
  auto* sheet = topLayer<BottomSheet>(window.get());
  ASSERT_TRUE(sheet && sheet->findChild<ChatPanel*>());
  ASSERT_TRUE(waitUntil([&] { return sheet->findChild<ChatPanel*>()->input()->hasFocus(); }));
  leave(sheet);
  // Taken after leave() so that only the raise caused by the incoming message is compared.
  const int focusBefore = calls("focus");

  fromViewer(Json{{"t", "chat"}, {"s", "Orada mısın?"}});
  ASSERT_TRUE(waitUntil([&] { return notices().hasCurrent(); })) << GetParam().name;
  EXPECT_EQ(notices().currentText(), QStringLiteral("💬 Test görüntüleyici: Orada mısın?"));
  EXPECT_EQ(calls("focus"), focusBefore + 1) << "the window comes to the front";
  // Every open layer is dismissed so none outlive the test.
  for (ModalLayer* layer : layers()) layer->dismiss();
}

// The lambda names each instance from UnreadPlace::name. Google Test accepts only letters, digits
// and underscores in these names, hence the CamelCase values.
INSTANTIATE_TEST_SUITE_P(Places, ChatNotBeingReadTest,
                         ::testing::Values(UnreadPlace{"ClosedWithEscape", Unread::closedWithEscape},
                                           UnreadPlace{"UnderTheSecuritySettings", Unread::underTheSettings},
                                           UnreadPlace{"InAWindowBehindAnother", Unread::windowBehindAnother}),
                         [](const ::testing::TestParamInfo<UnreadPlace>& info) { return std::string(info.param.name); });

TEST_F(HostedSessionTest, LinesFromOnePeerShareOneNotice) {
  openPage();
  connectViewer();
  program.clear();
  const qsizetype shownBefore = noticesShown.size();
  // The three lines are sent back to back without waiting for each to appear.
  for (const char* line : {"bir", "iki", "üç"}) fromViewer(Json{{"t", "chat"}, {"s", line}});
  ASSERT_TRUE(waitUntil([&] { return host().peer()->chat().messages().size() == 3; }));
  // The notice is updated as each line arrives, so the wait is for the last line's text rather
  // than just any notice.
  ASSERT_TRUE(waitUntil([&] { return notices().currentText().endsWith(QStringLiteral("üç")); }));
  // The count in parentheses replaces a separate notice per line. The text shown is the latest
  // line.
  EXPECT_EQ(notices().currentText(), QStringLiteral("💬 Test görüntüleyici (3 mesaj): üç"));
  EXPECT_EQ(notices().waiting(), 0) << "one notice, not one per line";
  EXPECT_EQ(calls("focus"), 1) << "the window comes forward once";
  EXPECT_EQ(badgeCount(), 3);

  // Once it is dismissed, the next line starts a new notice.
  dismissNotice();
  fromViewer(Json{{"t", "chat"}, {"s", "dört"}});
  ASSERT_TRUE(waitUntil([&] { return notices().hasCurrent(); }));
  // After dismissal the count restarts, so the new notice has no "(n mesaj)" part.
  EXPECT_EQ(notices().currentText(), QStringLiteral("💬 Test görüntüleyici: dört"));
  EXPECT_EQ(calls("focus"), 2);
  Q_UNUSED(shownBefore);
}

TEST_F(HostedSessionTest, AReceivedFileIsNotHiddenBehindAChatNotice) {
  openPage();
  connectViewer();
  fromViewer(Json{{"t", "chat"}, {"s", "Raporu gönderiyorum"}});
  ASSERT_TRUE(waitUntil([&] { return notices().hasCurrent(); }));
  const QString chatNotice = notices().currentText();

  const QByteArray bytes("rapor\n");
  // The "fs" control announces the name and byte count before the bytes themselves go over the
  // "file" channel.
  fromViewer(Json{{"t", "fs"}, {"name", "rapor.txt"}, {"size", bytes.size()}});
  ASSERT_TRUE(viewer->channel(QStringLiteral("file"))->sendBinary(bytes));
  // The file's notice shows at once; the chat notice waits and comes back after it.
  ASSERT_TRUE(waitUntil([&] { return notices().currentText().startsWith(QStringLiteral("\"rapor.txt\" alındı")); }));
  // The one waiting notice is the chat notice, pushed back behind the file's notice.
  EXPECT_EQ(notices().waiting(), 1);
  dismissNotice();
  // Dismissing the file notice brings the queued chat notice back at once, with no wait needed.
  EXPECT_EQ(notices().currentText(), chatNotice);
  EXPECT_EQ(notices().bar()->actionButton()->text(), QStringLiteral("Yanıtla"));
}

TEST_F(HostedSessionTest, ReplyWithTheChatOpenBringsThatChatForward) {
  openPage();
  connectViewer();
  fromViewer(Json{{"t", "chat"}, {"s", "Orada mısın?"}});
  ASSERT_TRUE(waitUntil([&] { return notices().hasCurrent(); }));
  // The chat is opened from the card while the notice stays, and the security
  // settings are opened over it.
  QTest::mouseClick(card().chatButton(), Qt::LeftButton);
  auto* chatSheet = topLayer<BottomSheet>(window.get());
  ASSERT_TRUE(chatSheet && chatSheet->findChild<ChatPanel*>());
  spawn(HostSettingsSheet::open(page, host().id(), InputServices::channel()), QStringLiteral("settings"));
  ASSERT_TRUE(waitUntil([&] { return layers().size() == 2; }));
  ASSERT_TRUE(notices().hasCurrent());

  // Replying while the chat is already open under the settings must raise that same sheet, not
  // build a second one.
  QTest::mouseClick(notices().bar()->actionButton(), Qt::LeftButton);
  // layers() lists open layers bottom to top, so the chat sheet being last means it is now on top.
  ASSERT_TRUE(waitUntil([&] { return !layers().isEmpty() && layers().last() == chatSheet; }));
  int chats = 0;
  // Counts the layers that hold a chat panel; each adds 1 through the bool conversion.
  for (ModalLayer* layer : layers()) chats += layer->findChild<ChatPanel*>() != nullptr;
  EXPECT_EQ(chats, 1) << "no second chat sheet";
  // The settings sheet stays open below the raised chat.
  EXPECT_EQ(layers().size(), 2);
  auto* panel = chatSheet->findChild<ChatPanel*>();
  EXPECT_TRUE(waitUntil([&] { return panel->input()->hasFocus(); })) << "the chat has the keyboard";
  for (ModalLayer* layer : layers()) layer->dismiss();
}

TEST_F(HostedSessionTest, TheCardsChatButtonOpensTheChat) {
  openPage();
  connectViewer();
  fromViewer(Json{{"t", "chat"}, {"s", "Orada mısın?"}});
  ASSERT_TRUE(waitUntil([&] { return badgeCount() == 1; }));
  EXPECT_EQ(card().chatButton()->badge()->text(), QStringLiteral("1"));
  dismissNotice();
  // Tab then Space presses the button as a keyboard user would, unlike the mouse click used in the
  // other tests.
  ASSERT_TRUE(tabTo(card().chatButton()));
  QTest::keyClick(card().chatButton(), Qt::Key_Space);
  auto* sheet = topLayer<BottomSheet>(window.get());
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(sheet->findChild<ChatPanel*>());
  ASSERT_TRUE(waitUntil([&] { return badgeCount() == 0; }));
  sheet->dismiss();
}

TEST_F(HostedSessionTest, AFileFromTheViewerRaisesItsNotice) {
  openPage();
  connectViewer();
  const QByteArray bytes("Aylık rapor\n");
  fromViewer(Json{{"t", "fs"}, {"name", "rapor.txt"}, {"size", bytes.size()}});
  ASSERT_TRUE(viewer->channel(QStringLiteral("file"))->sendBinary(bytes));
  // Received files are saved under Downloads/KeloRemote in the test's data directory. The notice
  // names that full path after the arrow.
  const QString path = data.filePath(QStringLiteral("Downloads/KeloRemote/rapor.txt"));
  ASSERT_TRUE(waitUntil([&] { return notices().hasCurrent(); }));
  EXPECT_EQ(notices().currentText(), QStringLiteral("\"rapor.txt\" alındı → ") + path);
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  // The saved file must match the sent bytes exactly.
  EXPECT_EQ(saved.readAll(), bytes);
}

// A file of the viewer that is not kept is told in the user's words.
TEST_F(HostedSessionTest, AFileFromTheViewerThatIsNotKeptRaisesItsNotice) {
  openPage();
  connectViewer();
  // Each case pairs a way of sending with the notice text the host must then show.
  const struct {
    const char* name;
    std::function<void()> send;
    QString text;
  } cases[] = {
      {"its sender gave it up",
       [&] {
         // Announces 12 bytes but sends only "Aylık", which is 6 bytes in UTF-8 because ı takes
         // two. The "fx" control then reports 6 sent, so the file is incomplete.
         fromViewer(Json{{"t", "fs"}, {"name", "rapor.txt"}, {"size", 12}});
         // An ASSERT inside the lambda returns only from the lambda; the loop still waits for the
         // notice.
         ASSERT_TRUE(viewer->channel(QStringLiteral("file"))->sendBinary("Aylık"));
         fromViewer(Json{{"t", "fx"}, {"sent", 6}});
       },
       QStringLiteral("\"rapor.txt\" eksik geldi; kaydedilmedi")},
      {"a name that cannot be saved",
       [&] { fromViewer(Json{{"t", "fs"}, {"name", ".."}, {"size", 3}}); },
       QStringLiteral("\"..\" kaydedilemedi")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.send();
    ASSERT_TRUE(waitUntil([&] { return notices().currentText() == c.text; })) << notices().currentText().toStdString();
    // Cleared so the next case cannot match the previous case's text.
    notices().dismissCurrent();
  }
}

TEST_F(HostedSessionTest, SendingFilesShowsProgressUntilTheViewerConfirms) {
  openPage();
  connectViewer();
  Button* send = card().sendFilesButton();
  EXPECT_EQ(send->text(), QStringLiteral("Dosya gönder"));
  const QString path = data.filePath(QStringLiteral("sunum.pdf"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // 200000 bytes of 'k' make up the file that is picked in the dialog and announced below.
  const QByteArray bytes(200000, 'k');
  file.write(bytes);
  file.close();

  // Cancelling the dialog sends nothing.
  QTest::mouseClick(send, Qt::LeftButton);
  QFileDialog* dialog = fileDialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Karşı tarafa gönder"));
  // ExistingFiles lets the user pick several files, and only files that already exist.
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
  QTest::keyClick(dialog, Qt::Key_Escape);
  // After Escape the dialog must be gone from the window, not merely hidden, and no "fs"
  // announcement may have been sent.
  ASSERT_TRUE(waitUntil([&] { return !window->findChild<QFileDialog*>(); }));
  EXPECT_TRUE(viewer->controlOfType("fs").empty());

  QTest::mouseClick(send, Qt::LeftButton);
  dialog = fileDialog();
  ASSERT_TRUE(dialog);
  // The user types the file's path and presses Enter.
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_TRUE(name);
  name->setText(path);
  QTest::keyClick(name, Qt::Key_Return);
  // Once an "fe" control has reached the viewer, the "fs" announcement sent before it is checked.
  ASSERT_TRUE(waitUntil([&] { return !viewer->controlOfType("fe").empty(); }));
  const Json announced = viewer->controlOfType("fs")[0];
  EXPECT_EQ(announced["name"], "sunum.pdf");
  EXPECT_EQ(announced["size"], bytes.size());
  // Sent, not yet confirmed: the button waits at its percentage.
  ASSERT_TRUE(waitUntil([&] { return send->text() == QStringLiteral("Gönderiliyor %100"); })) << send->text().toStdString();
  EXPECT_FALSE(send->isEnabled());

  // The viewer's "fok" reports got equal to size, which frees the button and restores its label.
  fromViewer(Json{{"t", "fok"}, {"name", "sunum.pdf"}, {"got", bytes.size()}, {"size", bytes.size()}});
  ASSERT_TRUE(waitUntil([&] { return send->isEnabled(); }));
  EXPECT_EQ(send->text(), QStringLiteral("Dosya gönder"));
}

TEST(SendingPercentTest, FollowsTheOutgoingTransfer) {
  struct Case {
    const char* name;
    std::optional<FileProgress> outgoing;
    std::optional<int> percent;
  };
  // Builds the FileProgress for one case. done and failure default to an unfinished transfer with
  // no failure.
  const auto progress = [](qint64 size, qint64 got, bool done = false, std::optional<FileFailure> failure = {}) {
    FileProgress p;
    p.name = QStringLiteral("a.bin");
    p.size = size;
    p.got = got;
    p.done = done;
    p.failure = failure;
    return std::optional<FileProgress>(p);
  };
  // The rounding case is 1 of 8 bytes, which is 12.5%, rounded to 13. A size of 0 yields 0 rather
  // than a division. A confirmed or failed transfer yields no percentage, so the button shows its
  // normal label.
  const Case cases[] = {
      {"nothing sent", std::nullopt, std::nullopt},
      {"started", progress(1000, 0), 0},
      {"42 percent", progress(1000, 420), 42},
      {"a half rounds up", progress(8, 1), 13},
      {"size unknown", progress(0, 5000), 0},
      {"all sent, not confirmed", progress(1000, 1000), 100},
      {"confirmed", progress(1000, 1000, true), std::nullopt},
      {"failed", progress(1000, 300, false, FileFailure::channelClosed), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MyIdCard::sendingPercent(c.outgoing), c.percent);
  }
}

TEST_F(HostedSessionTest, MicrophoneButtonFollowsBothSides) {
  openPage();
  connectViewer();
  Button* mic = card().micButton();
  EXPECT_EQ(mic->text(), QStringLiteral("Sesli konuş"));
  fromViewer(Json{{"t", "mic"}, {"on", true}});
  // The viewer's mic being on changes the label to invite an answer. The icon stays mic_off
  // because the host's own mic is still off.
  ASSERT_TRUE(waitUntil([&] { return mic->text() == QStringLiteral("Karşı taraf konuşuyor · Cevap ver"); }));
  EXPECT_EQ(mic->iconName(), QStringLiteral("mic_off_outlined"));

  QTest::mouseClick(mic, Qt::LeftButton);
  // Clicking turns the host's mic on through the session's peer. The wait checks the peer state
  // before the label.
  ASSERT_TRUE(waitUntil([&] { return host().peer() && host().peer()->micOn(); }));
  EXPECT_EQ(mic->text(), QStringLiteral("Mikrofon açık"));
  EXPECT_EQ(mic->iconName(), QStringLiteral("mic"));
  // A second click turns the host's mic off again. The viewer is still talking, so the label goes
  // back to the invitation.
  QTest::mouseClick(mic, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return host().peer() && !host().peer()->micOn(); }));
  EXPECT_EQ(mic->text(), QStringLiteral("Karşı taraf konuşuyor · Cevap ver"));
}

}  // namespace
}  // namespace kelo::test
