#include <QLayout>
#include <QLineEdit>
#include <QStackedWidget>
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "app/ui/chat_panel.h"
#include "app/ui/new_tab_dialog.h"
#include "app/ui/page_stack.h"
#include "app/ui/session_tabs.h"
#include "app/ui/session_tabs_page.h"
#include "app/ui/viewer/lock_panel.h"
#include "app/ui/viewer/status_view.h"
#include "app/ui/viewer/video_surface.h"
#include "app/ui/widgets/bottom_sheet.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/modal_layer.h"
#include "app/ui/widgets/strip_scroll_area.h"
#include "tests/ui/viewer_page/page_fixture.h"
#include "tests/ui/layout_checks.h"
#include "tests/ui/widget_fixture.h"

namespace kelo::test {
namespace {

// The IDs of the tabs in strip order.
QStringList ids() {
  QStringList out;
  for (const auto& e : SessionTabs::instance().tabs()) out << e->id;
  return out;
}

class SessionTabsTest : public ViewerPageTest {
 protected:
  void SetUp() override {
    ViewerPageTest::SetUp();
    SessionTabs::instance().clearWithoutNotifying();
    QObject::connect(&SessionTabs::instance(), &SessionTabs::changed, window.get(), [this] { ++notified; });
  }
  void TearDown() override {
    delete stack.data();
    SessionTabs::instance().clearWithoutNotifying();
    ViewerPageTest::TearDown();
  }
  // The home page's way in: a tab, then the tabs page pushed over a first page.
  SessionTabsPage* pushTabsPage() {
    if (!stack) {
      stack = new PageStack();
      stack->addWidget(new QWidget());
      window->layout()->addWidget(stack);
    }
    auto* tabsPage = new SessionTabsPage(QStringLiteral("Dizüstü"), environment());
    spawn(PageStack::push(stack->widget(0), tabsPage), QStringLiteral("tabs page"));
    return tabsPage;
  }
  // The first tab, opened for the scripted host, which accepts and offers at
  // once: its page, once its session is connected; null (with a failure) otherwise.
  ViewerPage* connectFirstTab(SessionTabsPage* tabsPage) {
    auto r = host->waitFor("request");
    if (!r) {
      ADD_FAILURE() << "no request reached the host";
      return nullptr;
    }
    const QString sid = qstr((*r)["sid"].get<std::string>());
    host->accept(sid);
    host->offer(sid);
    ViewerPage* remote = tabsPage->pages().value(0);
    if (!remote || !waitUntil([&] { return remote->session().state() == ViewerState::connected; })) {
      ADD_FAILURE() << "the first tab did not connect";
      return nullptr;
    }
    return remote;
  }
  NewTabDialog* openDialog() {
    const auto layers = ModalLayer::openLayers(window.get());
    return layers.isEmpty() ? nullptr : qobject_cast<NewTabDialog*>(layers.last());
  }

  QPointer<PageStack> stack;
  int notified = 0;
};

TEST_F(SessionTabsTest, OpenSelectCloseAndRestartKeepTheListAndTheActiveTab) {
  SessionTabs& tabs = SessionTabs::instance();
  tabs.open(QStringLiteral("111111111"), QStringLiteral("pw"));
  tabs.open(QStringLiteral("222222222"));
  tabs.open(QStringLiteral("333333333"));
  EXPECT_EQ(ids(), (QStringList{"111111111", "222222222", "333333333"}));
  EXPECT_EQ(tabs.active(), 2) << "a new tab goes to the end and becomes active";

  const quint64 firstKey = tabs.tabs()[0]->key;
  tabs.open(QStringLiteral("111111111"), QStringLiteral("other"));
  EXPECT_EQ(tabs.tabs().size(), 3) << "an open ID only gets selected";
  EXPECT_EQ(tabs.active(), 0);
  EXPECT_EQ(tabs.tabs()[0]->password, QStringLiteral("pw"));
  EXPECT_EQ(tabs.tabs()[0]->key, firstKey);

  // A, B, C with B active: closing A leaves B, C with C active.
  tabs.select(1);
  const int before = notified;
  tabs.close(tabs.tabs()[0].get());
  EXPECT_EQ(ids(), (QStringList{"222222222", "333333333"}));
  EXPECT_EQ(tabs.active(), 1);
  EXPECT_EQ(notified, before + 1);

  TabEntry stranger;
  tabs.close(&stranger);
  EXPECT_EQ(notified, before + 1) << "closing an entry that is not listed notifies no one";

  tabs.close(tabs.tabs()[1].get());
  EXPECT_EQ(tabs.active(), 0) << "closing the active last tab makes the new last one active";

  const quint64 key = tabs.tabs()[0]->key;
  const QDateTime deadline = QDateTime::currentDateTime().addSecs(360);
  tabs.restart(tabs.tabs()[0].get(), deadline);
  EXPECT_NE(tabs.tabs()[0]->key, key);
  EXPECT_EQ(tabs.tabs()[0]->bootDeadline, deadline);
  EXPECT_EQ(ids(), QStringList{"222222222"});
}

TEST_F(SessionTabsTest, ThePageShowsOneViewerPagePerTabAndLeavesWithTheLastTab) {
  SessionTabs& tabs = SessionTabs::instance();
  tabs.open(QStringLiteral("111111111"));
  QPointer<SessionTabsPage> tabsPage = pushTabsPage();
  EXPECT_TRUE(tabs.pageOpen());
  ASSERT_EQ(tabsPage->pages().size(), 1);
  EXPECT_EQ(tabsPage->strip()->height(), SessionTabsPage::kStripHeight);
  EXPECT_EQ(tabsPage->tabButtons()[0]->text(), QStringLiteral("111 111 111"));
  EXPECT_EQ(tabsPage->addButton()->toolTip(), QStringLiteral("Yeni sekmede bağlan"));

  tabs.open(QStringLiteral("222222222"));
  ASSERT_EQ(tabsPage->pages().size(), 2);
  QPointer<ViewerPage> first = tabsPage->pages()[0];
  EXPECT_EQ(tabsPage->currentPage(), tabsPage->pages()[1]);
  EXPECT_FALSE(first->isVisible()) << "only the active tab's page shows";
  tabsPage->tabButtons()[0]->click();
  EXPECT_EQ(tabs.active(), 0);
  EXPECT_EQ(tabsPage->currentPage(), first.data());

  // A restart gives the tab a fresh page in the same place.
  tabs.restart(tabs.tabs()[0].get(), std::nullopt);
  EXPECT_TRUE(waitGone(first));
  ASSERT_EQ(tabsPage->pages().size(), 2);
  EXPECT_EQ(tabsPage->tabButtons()[0]->text(), QStringLiteral("111 111 111"));

  // A tab's close button closes it; the last one takes the page away.
  SessionTabsPage::closeButtonOf(tabsPage->tabButtons()[1])->click();
  EXPECT_EQ(ids(), QStringList{"111111111"});
  SessionTabsPage::closeButtonOf(tabsPage->tabButtons()[0])->click();
  EXPECT_TRUE(waitGone(tabsPage));
  EXPECT_FALSE(tabs.pageOpen());

  // Opening from the home page afterwards shows a page with that tab alone.
  tabs.open(QStringLiteral("333333333"));
  tabsPage = pushTabsPage();
  EXPECT_EQ(tabsPage->pages().size(), 1);
}

TEST_F(SessionTabsTest, TheChatBesideTheScreenKeepsItsPanelAndTextThroughTheEndAndTekrarDene) {
  window->resize(1100, 720);
  ASSERT_TRUE(waitUntil([&] { return window->width() == 1100; }));
  ASSERT_FALSE(host->registerHost().isEmpty());
  SessionTabs::instance().open(host->id());
  SessionTabsPage* tabsPage = pushTabsPage();
  auto r = host->waitFor("request");
  ASSERT_TRUE(r);
  const QString sid = qstr((*r)["sid"].get<std::string>());
  host->accept(sid);
  host->offer(sid);
  QPointer<ViewerPage> remote = tabsPage->pages().value(0);
  ASSERT_TRUE(remote && waitUntil([&] { return remote->session().state() == ViewerState::connected; }));

  remote->toolbar()->chatButton()->click();
  auto* panel = qobject_cast<ChatPanel*>(remote->chatPanel());
  ASSERT_TRUE(panel);
  host->sendCtl(Json{{"t", "chat"}, {"s", "Kapatıyorum"}});
  ASSERT_TRUE(waitUntil([&] { return panel->bubbles().size() == 1; }));
  typeText(panel->input(), QStringLiteral("Bir dakika"));

  // The host hangs up: the panel stays beside the status, with what was said
  // and what was being written; nothing can be sent.
  host->bye(sid);
  ASSERT_TRUE(waitUntil([&] { return remote->session().state() == ViewerState::ended; }));
  QApplication::processEvents();
  ASSERT_EQ(remote->chatPanel(), panel) << "the panel stays";
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->bubbles().size(), 1);
  EXPECT_EQ(panel->input()->toPlainText(), QStringLiteral("Bir dakika"));
  EXPECT_FALSE(panel->sendButton()->isEnabled());
  EXPECT_EQ(panel->closedNote()->text(), QStringLiteral("Oturum sona erdi: mesaj gönderilemez. Yazdığın metin alanda kalır."));
  QTest::keyClick(panel->input(), Qt::Key_Return);
  EXPECT_EQ(panel->input()->toPlainText(), QStringLiteral("Bir dakika")) << "Enter keeps the text";

  // "Tekrar dene": the tab's fresh page has the panel open with the text.
  ASSERT_TRUE(remote->statusView()->retryButton()->isVisible());
  QTest::mouseClick(remote->statusView()->retryButton(), Qt::LeftButton);
  ASSERT_TRUE(waitGone(remote));
  ViewerPage* fresh = tabsPage->pages().value(0);
  ASSERT_TRUE(fresh);
  auto* again = qobject_cast<ChatPanel*>(fresh->chatPanel());
  ASSERT_TRUE(again) << "the chat stays open beside the screen";
  EXPECT_TRUE(again->isVisible());
  EXPECT_EQ(again->input()->toPlainText(), QStringLiteral("Bir dakika"));
  EXPECT_FALSE(again->sendButton()->isEnabled()) << "nothing is sent before the session is up";

  // Once the new session is up, the text goes.
  auto r2 = host->waitFor("request", 2);
  ASSERT_TRUE(r2);
  const QString sid2 = qstr((*r2)["sid"].get<std::string>());
  host->accept(sid2);
  host->offer(sid2);
  ASSERT_TRUE(waitUntil([&] { return fresh->session().state() == ViewerState::connected; }));
  ASSERT_TRUE(waitUntil([&] { return again->sendButton()->isEnabled(); }));
  again->send();
  ASSERT_TRUE(waitUntil([&] { return !ctl("chat").empty(); }));
  EXPECT_EQ(ctl("chat").back()["s"], "Bir dakika");
}

TEST_F(SessionTabsTest, TheHostsNameBecomesTheTabsLabelOnce) {
  ASSERT_FALSE(host->registerHost().isEmpty());
  SessionTabs::instance().open(host->id());
  SessionTabsPage* tabsPage = pushTabsPage();
  ASSERT_TRUE(host->waitFor("request"));
  ASSERT_TRUE(waitUntil([&] { return tabsPage->tabButtons().value(0) &&
                                     tabsPage->tabButtons()[0]->text() == QStringLiteral("Ofis"); }));
  EXPECT_EQ(SessionTabs::instance().tabs()[0]->hostName, QStringLiteral("Ofis"));
}

TEST_F(SessionTabsTest, TheNewTabDialogOpensNineDigitsAndNothingElse) {
  SessionTabs& tabs = SessionTabs::instance();
  tabs.open(QStringLiteral("111111111"));
  SessionTabsPage* tabsPage = pushTabsPage();
  recents->values.insert(RecentsStore::kKey,
                         QStringLiteral(R"([{"id":"555666777","name":"Ofis","favorite":true},)"
                                        R"({"id":"888999000","name":"Ev"}])"));
  struct Case {
    const char* typed;
    bool cancel;
    QStringList tabsAfter;
  };
  const Case cases[] = {
      {"12 345 678", false, {"111111111"}},
      {"", false, {"111111111"}},
      {"123-456-789", true, {"111111111"}},
      {"123-456-789", false, {"111111111", "123456789"}},
  };
  for (const Case& c : cases) {
    tabsPage->addButton()->click();
    NewTabDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = openDialog()) != nullptr; }));
    ASSERT_EQ(dialog->recentRows().size(), 2);
    EXPECT_TRUE(waitUntil([&] { return dialog->idField()->hasFocus(); }));
    QTest::keyClicks(dialog->idField(), QString::fromUtf8(c.typed));
    QPointer<NewTabDialog> open(dialog);
    if (c.cancel)
      dialog->actions()[0]->click();
    else
      dialog->connectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return open.isNull() || open->isClosed(); }));
    ASSERT_TRUE(waitUntil([&] { return ids() == c.tabsAfter; })) << c.typed;
  }
  EXPECT_TRUE(recents->values.value(RecentsStore::kKey).contains(QStringLiteral("\"123 456 789\"")))
      << "the ID is remembered under its formatted form";

  // A recent connection opens its tab with one click.
  tabsPage->addButton()->click();
  NewTabDialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (dialog = openDialog()) != nullptr; }));
  dialog->recentRows()[0]->click();
  ASSERT_TRUE(waitUntil([&] { return ids().contains(QStringLiteral("555666777")); }));
  EXPECT_EQ(tabs.tabs()[tabs.active()]->id, QStringLiteral("555666777"));
}

// Whether `item` lies wholly inside the visible part of a scrolling row.
bool wholeInView(const StripScrollArea* row, const QWidget* item) {
  const QRect r(item->mapTo(row->viewport(), QPoint(0, 0)), item->size());
  return row->viewport()->rect().contains(r);
}

TEST_F(SessionTabsTest, ANewTabComesIntoViewAndTheStripTurnsWithTheOrdinaryWheel) {
  SessionTabs& tabs = SessionTabs::instance();
  tabs.open(QStringLiteral("111111111"));
  SessionTabsPage* tabsPage = pushTabsPage();
  for (int n = 2; n <= 9; ++n) tabs.open(QString(9, QChar(u'0' + n)));
  ASSERT_EQ(tabsPage->tabButtons().size(), 9);
  StripScrollArea* row = tabsPage->tabsRow();
  EXPECT_TRUE(waitUntil([&] { return wholeInView(row, tabsPage->tabButtons()[8]); }))
      << "the ninth tab, just opened and active, shows whole";
  EXPECT_FALSE(wholeInView(row, tabsPage->tabButtons()[0])) << "nine tabs do not fit in 1000 px";

  // Notches of a wheel that only turns up and down bring the first tab back.
  for (int i = 0; i < 40 && !wholeInView(row, tabsPage->tabButtons()[0]); ++i) {
    const QPointF at(row->viewport()->width() / 2.0, row->viewport()->height() / 2.0);
    QWheelEvent e(at, row->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(row->viewport(), &e);
  }
  EXPECT_TRUE(wholeInView(row, tabsPage->tabButtons()[0]));

  // Selecting a tab out of view brings it in.
  tabs.select(7);
  EXPECT_TRUE(waitUntil([&] { return wholeInView(row, tabsPage->tabButtons()[7]); }));
}

TEST_F(SessionTabsTest, AfterATabSwitchTheKeysGoToTheShownHostAndWhatWasHeldIsReleased) {
  ASSERT_FALSE(host->registerHost().isEmpty());
  SessionTabs& tabs = SessionTabs::instance();
  tabs.open(host->id());
  SessionTabsPage* tabsPage = pushTabsPage();
  QPointer<ViewerPage> remote = connectFirstTab(tabsPage);
  ASSERT_TRUE(remote);
  ASSERT_TRUE(waitUntil([&] {
    auto c = host->channel("ctl");
    return c && c->readyState() == rtc::DataChannelState::open;
  }));
  tabs.open(QStringLiteral("222222222"));
  ASSERT_EQ(tabsPage->tabButtons().size(), 2);
  for (QAbstractButton* tab : tabsPage->tabButtons())
    EXPECT_EQ(tab->focusPolicy(), Qt::TabFocus) << "a click on a tab leaves the keyboard where it was";

  // Back to the remote screen by a click on its tab: the keys go to its host.
  QTest::mouseClick(tabsPage->tabButtons()[0], Qt::LeftButton);
  VideoSurface* surface = remote->videoSurface();
  ASSERT_TRUE(waitUntil([&] { return surface->hasFocus(); }));
  takeInput();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
  ASSERT_TRUE(waitUntil([&] { return ctl("ku").size() >= 1; }));
  EXPECT_EQ(takeInput(), (QStringList{"kd 4", "ku 4"}));

  // Alt held while the other tab is clicked goes up on the host.
  QTest::keyPress(surface, Qt::Key_Alt);
  ASSERT_TRUE(waitUntil([&] { return ctl("kd").size() >= 2; }));
  QTest::mouseClick(tabsPage->tabButtons()[1], Qt::LeftButton, Qt::AltModifier);
  ASSERT_EQ(tabsPage->currentPage(), tabsPage->pages()[1]);
  EXPECT_TRUE(waitUntil([&] { return ctl("ku").size() >= 2; }));
  EXPECT_EQ(takeInput(), (QStringList{"kd 226", "ku 226"}));

  // Space on the page of a tab that is still connecting presses no button of the strip.
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != nullptr; }));
  EXPECT_FALSE(qobject_cast<QAbstractButton*>(QApplication::focusWidget()))
      << "the keyboard is with " << QApplication::focusWidget()->metaObject()->className();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  QApplication::processEvents();
  EXPECT_EQ(openDialog(), nullptr) << "no new-tab dialog";

  // Control held on the host's screen while its tab is closed goes up there first.
  QTest::mouseClick(tabsPage->tabButtons()[0], Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return surface->hasFocus(); }));
  QTest::keyPress(surface, Qt::Key_Control);
  ASSERT_TRUE(waitUntil([&] { return ctl("kd").size() >= 3; }));
  QTest::mouseClick(SessionTabsPage::closeButtonOf(tabsPage->tabButtons()[0]), Qt::LeftButton, Qt::ControlModifier);
  EXPECT_TRUE(waitUntil([&] { return ctl("ku").size() >= 3; }));
  EXPECT_EQ(takeInput(), (QStringList{"kd 224", "ku 224"}));
  EXPECT_TRUE(waitGone(remote));
}

// Controls that cannot be reached whole; the strip rebuilds its tabs as the
// sessions change, so a control gone meanwhile is skipped.
QStringList unreachable(const QList<QWidget*>& controls) {
  const QList<QPointer<QWidget>> guarded(controls.begin(), controls.end());
  QStringList found;
  for (const QPointer<QWidget>& w : guarded)
    if (w)
      if (QString why = LayoutCheck::unreachable(w); !why.isEmpty()) found << why;
  return found;
}

// Every size from a small laptop split screen to a full HD screen: the window
// takes the size it is asked for, nothing of the strip, the toolbar or the
// body lies on anything else, and every control can be brought into view.
TEST_F(SessionTabsTest, TheTabsPageAndItsViewerPagesHoldAtEverySize) {
  ASSERT_FALSE(host->registerHost().isEmpty());
  SessionTabs& tabs = SessionTabs::instance();
  tabs.open(host->id());
  window->resize(1280, 800);
  SessionTabsPage* tabsPage = pushTabsPage();
  QPointer<ViewerPage> remote = connectFirstTab(tabsPage);
  ASSERT_TRUE(remote);
  FrameSource frames(remote->videoSurface()->renderer());
  ASSERT_TRUE(frames.show(QSize(1920, 1080)));
  // The chat beside the screen, while the window is wide.
  remote->openChat();
  ASSERT_TRUE(remote->chatPanel());
  tabs.open(QStringLiteral("222222222"));  // a second tab, still connecting
  ASSERT_EQ(tabsPage->pages().size(), 2);

  const QSize sizes[] = {{380, 280}, {420, 640}, {600, 400}, {800, 600}, {1100, 720}, {1920, 1080}};
  const auto check = [&](const char* what) {
    for (const QSize size : sizes) {
      SCOPED_TRACE(testing::Message() << what << " at " << size.width() << "x" << size.height());
      window->resize(size);
      ASSERT_TRUE(waitUntil([&] { return window->size() == size; }))
          << "the window holds at " << window->width() << "x" << window->height();
      QApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QApplication::processEvents();
      EXPECT_EQ(tabsPage->size(), size);
      ViewerPage* page = tabsPage->currentPage();
      ASSERT_TRUE(page);
      EXPECT_EQ(page->mapTo(window.get(), QPoint(0, page->height() - 1)).y(), size.height() - 1)
          << "the page ends at the window's edge";
      // The strip and the toolbar are rows of their own; a status view or
      // lock panel is a body of its own (the video area has its chips over
      // the picture on purpose, so only the rows count there).
      QList<QWidget*> controls = LayoutCheck::controls(tabsPage->strip());
      controls << LayoutCheck::controls(page->toolbar());
      if (page->body() != page->videoSurface()) controls << LayoutCheck::controls(page->body());
      EXPECT_GE(controls.size(), 4);
      EXPECT_EQ(LayoutCheck::overlaps(controls), QStringList());
      EXPECT_EQ(unreachable(controls), QStringList());
      if (page->body() != page->videoSurface())
        EXPECT_TRUE(LayoutCheck::shownRect(page->body()).intersects(QRect(QPoint(0, 0), size)));
    }
  };
  tabs.select(0);
  check("the remote screen with the chat open");
  EXPECT_EQ(remote->chatPanel(), nullptr) << "a narrow window has the chat in a sheet";
  if (auto* sheet = qobject_cast<BottomSheet*>(ModalLayer::openLayers(remote).value(0))) sheet->dismiss();
  ASSERT_TRUE(waitUntil([&] { return ModalLayer::openLayers(remote).isEmpty(); }));
  tabs.select(1);
  check("a tab that is connecting");
}

}  // namespace
}  // namespace kelo::test
