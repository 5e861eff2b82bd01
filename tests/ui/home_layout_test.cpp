// The home page as the viewer's user meets it: the connect box (typed, with a
// password, files only), the computers on the LAN, the recent connections with
// favourites, removal and Wake-on-LAN, the permission banner, the header and
// the footer, with the keyboard alone and named for assistive technology.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

#include "app/core/account.h"
#include "app/core/recents_store.h"
#include "app/ui/account_sheet.h"
#include "app/ui/connect_box.h"
#include "app/ui/home_page.h"
#include "app/ui/my_id_card.h"
#include "app/ui/permission_banner.h"
#include "app/ui/quick_send_page.h"
#include "app/ui/recent_tile.h"
#include "app/ui/session_tabs.h"
#include "app/ui/session_tabs_page.h"
#include "app/ui/widgets/bottom_sheet.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/dialog.h"
#include "app/ui/widgets/list_item.h"
#include "app/ui/widgets/notices.h"
#include "base/prefs.h"
#include "tests/support/netns_lan.h"
#include "tests/support/qt_printers.h"
#include "tests/support/qt_test_main.h"
#include "tests/ui/accessible_tree.h"
#include "tests/ui/home_fixture.h"

namespace kelo::test {
namespace {

// Nine digits, the same ID a user types as "123 456 789".
const QString kOther = QStringLiteral("123456789");
const QString kMac = QStringLiteral("0a:1b:2c:3d:4e:5f");

// lastUsed is the current time. macs decide whether a tile gets a wake button.
RecentSession recent(const QString& id, const QString& name, QStringList macs = {}, bool favorite = false) {
  return RecentSession{.id = id, .name = name, .lastUsed = QDateTime::currentDateTime(), .favorite = favorite,
                       .macs = std::move(macs)};
}

// IDs as the store holds them, read back from storage rather than from the page.
QStringList storedIds() {
  QStringList ids;
  for (const RecentSession& r : runTask(RecentsStore::load())) ids << r.id;
  return ids;
}

class HomeLayoutTest : public HomePageTest {
 protected:
  // The picker is a static of SendItem. Resetting it keeps one test's fake picker from reaching
  // the next.
  void TearDown() override {
    SendItem::setPicker({});
    HomePageTest::TearDown();
  }

  SessionTabs& tabs() const { return SessionTabs::instance(); }
  // The tabs page on top, once the page pushed it.
  SessionTabsPage* tabsPage() {
    SessionTabsPage* shown = nullptr;
    // The wait's result is ignored: on timeout this returns null, and callers assert on that.
    waitUntil([&] { return (shown = qobject_cast<SessionTabsPage*>(currentPage())) != nullptr; });
    return shown;
  }
  // Closes every tab, which takes the tabs page away, and waits for the home page.
  void leaveTabs() {
    // A QPointer to the page being left, so waitGone can tell when it has been deleted.
    const QPointer<QWidget> tabsPage = currentPage();
    while (!tabs().tabs().isEmpty()) tabs().close(tabs().tabs().first().get());
    // Closing the last tab must bring the home page back and delete the tabs page.
    ASSERT_TRUE(waitUntil([&] { return currentPage() == page.data(); }));
    ASSERT_TRUE(waitGone(tabsPage));
  }
  // Returns a pointer into storedList, which is reloaded on every call, so a pointer is valid only
  // until the next call.
  const RecentSession* stored(const QString& id) {
    storedList = runTask(RecentsStore::load());
    for (const RecentSession& r : storedList)
      if (r.id == id) return &r;
    return nullptr;
  }
  // Null when no tile shows that ID, for example after it has been removed.
  RecentTile* tileOf(const QString& id) const {
    for (RecentTile* tile : page->recentTiles())
      if (tile->recent().id == id) return tile;
    return nullptr;
  }
  QList<RecentSession> storedList;
};

// --- the connect box ------------------------------------------------------------------

// What a screen reader finds of the home page, walking the tree down from the
// window: the connect box is a named group under its heading, the icon in the
// ID field a picture, the status and titles texts to read.
TEST_F(HomeLayoutTest, AScreenReaderHearsGroupsHeadingsLabelsAndAPictureForWhatTheyAre) {
  openPage();
  // Both the host state and the status text are awaited, so the tree is read after the card shows
  // its final status.
  ASSERT_TRUE(waitUntil([&] { return host().state() == HostState::ready; }));
  ASSERT_TRUE(waitUntil([&] { return page->idCard()->statusLabel()->text() == QStringLiteral("Bağlantıya hazır"); }));
  const std::vector<test::AccessibleNode> tree = test::accessibleTree(window.get());
  // For the failure message: every role found under a name, in hex. An empty string means the name
  // is missing altogether.
  const auto roleOf = [&](const QString& name) {
    QStringList roles;
    for (const test::AccessibleNode& n : tree)
      if (n.name == name) roles << QString::number(n.role, 16);
    return roles.join(QLatin1Char(','));
  };
  const struct {
    const char* name;
    QAccessible::Role role;
  } cases[] = {
      {"Uzak cihaza bağlan", QAccessible::Grouping},  // the connect box
      {"Bağlantıya hazır", QAccessible::StaticText},
      {"Bilgisayar", QAccessible::Graphic},
      {"KeloRemote", QAccessible::Heading},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(test::findAccessible(window.get(), c.role, QString::fromUtf8(c.name)))
        << "roles found: " << roleOf(QString::fromUtf8(c.name)).toStdString();
  }
  // The box's title is its heading, inside it.
  QAccessibleInterface* box = test::accessibleOf(page->connectBox());
  // The connect box must have an accessible interface.
  ASSERT_TRUE(box);
  bool heading = false;
  // The heading must be a direct child of the box's interface, not merely somewhere in the window.
  for (QAccessibleInterface* child : test::accessibleChildren(box))
    heading |= child->role() == QAccessible::Heading && child->text(QAccessible::Name) == QStringLiteral("Uzak cihaza bağlan");
  EXPECT_TRUE(heading);
  // The computer icon must be exposed as a picture, never as a button under the same name.
  for (const test::AccessibleNode& n : tree)
    EXPECT_FALSE(n.role == QAccessible::PushButton && n.name == QStringLiteral("Bilgisayar")) << "the icon is no button";
}

// Each way in is filtered. Letters, dashes and dots go and blanks stay: "12a3 4-5ş6" becomes "123
// 456", "ID: 987-654.321" keeps the blank after the colon as " 987654321", and setText("abc")
// leaves nothing.
TEST_F(HomeLayoutTest, TheIdFieldTakesOnlyDigitsAndBlanks) {
  openPage();
  QLineEdit* field = page->idField();
  struct Case {
    const char* name;
    std::function<void()> enter;
    const char* expected;
  };
  const Case cases[] = {
      {"typed", [&] { typeText(field, QStringLiteral("12a3 4-5ş6")); }, "123 456"},
      {"pasted", [&] { field->insert(QStringLiteral("ID: 987-654.321")); }, " 987654321"},
      {"pasted from the clipboard",
       [&] {
         QGuiApplication::clipboard()->setText(QStringLiteral("x111 222 333y"));
         QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
       },
       "111 222 333"},
      {"set", [&] { field->setText(QStringLiteral("abc")); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared and focused before each case, so the paste and the typed keys land in an empty
    // field.
    field->clear();
    field->setFocus();
    c.enter();
    EXPECT_EQ(field->text(), QString::fromUtf8(c.expected));
  }
  EXPECT_EQ(field->placeholderText(), QStringLiteral("123 456 789"));
}

TEST_F(HomeLayoutTest, ATypedIdConnectsInATabByEnterAndIsRememberedUnderItsGroups) {
  // Known before under another name: typing it remembers the formatted ID.
  runTask(RecentsStore::save({recent(kOther, QStringLiteral("Muhasebe"))}));
  openPage();
  // Waits for registration before the user types.
  registeredId();
  // The window opens with the ID field focused: the user types and presses Enter.
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == page->idField(); }));
  typeText(QApplication::focusWidget(), QStringLiteral("123 456 789"));
  // Enter in the field connects, with no button pressed.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

  SessionTabsPage* shown = tabsPage();
  ASSERT_TRUE(shown);
  ASSERT_EQ(tabs().tabs().size(), 1);
  EXPECT_EQ(tabs().tabs().at(0)->id, kOther);
  // A typed connection carries no password.
  EXPECT_EQ(tabs().tabs().at(0)->password, std::nullopt);
  EXPECT_TRUE(tabs().pageOpen());
  const RecentSession* remembered = stored(kOther);
  ASSERT_TRUE(remembered);
  // The typed connection overwrote the old name "Muhasebe" with the formatted ID, and left no MAC.
  EXPECT_EQ(remembered->name, QStringLiteral("123 456 789"));
  EXPECT_TRUE(remembered->macs.isEmpty());

  // While the tabs page shows, connecting opens the tab and reloads at once.
  const QString second = QStringLiteral("987654321");
  // Called directly while the tabs page is on top: the new tab is added and made active (index 1),
  // and the page stays the same.
  runTask(page->connectTo(second, QStringLiteral("Depo")));
  EXPECT_EQ(tabs().tabs().size(), 2);
  EXPECT_EQ(tabs().active(), 1);
  EXPECT_EQ(currentPage(), shown);
  // Recents are reloaded right away, even though the home page is hidden under the tabs page.
  EXPECT_EQ(page->recents().size(), 2) << "reloaded without waiting for the tabs page";

  // Back on the home page, the recents show and the ID field has the focus again.
  leaveTabs();
  // Tiles are rebuilt on return and the recents section shows.
  ASSERT_TRUE(waitUntil([&] { return page->recentTiles().size() == 2; }));
  EXPECT_TRUE(page->recentsSection()->isVisible());
  // Focus goes back to the ID field once the home page is current again.
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == page->idField(); }));
}

// Three entry points (Enter, the connect button, the password dialog) say the ID must have nine
// digits. The files-only button asks for the ID first instead. Five, eight and ten digits are all
// refused.
TEST_F(HomeLayoutTest, AnIdThatIsNotNineDigitsOpensNoTab) {
  struct Case {
    const char* name;
    const char* typed;
    std::function<void()> act;
    const char* notice;
  };
  const Case cases[] = {
      {"Enter with five digits", "12345",
       [this] { QTest::keyClick(page->idField(), Qt::Key_Return); }, "ID 9 haneli olmalı"},
      {"Bağlan with ten digits", "1234567890",
       [this] { QTest::mouseClick(page->connectBox()->connectButton(), Qt::LeftButton); },
       "ID 9 haneli olmalı"},
      {"with a password, empty field", "",
       [this] {
         QTest::mouseClick(page->connectBox()->passwordButton(), Qt::LeftButton);
         // The password dialog opens even with an empty field. It shows "—" in place of the ID,
         // and pressing its second action is then refused.
         auto* dialog = topLayer<Dialog>(window.get());
         ASSERT_TRUE(dialog);
         EXPECT_TRUE(dialog->text().endsWith(QStringLiteral("\nID: —"))) << dialog->text().toStdString();
         QTest::mouseClick(dialog->actions().at(1), Qt::LeftButton);
       },
       "ID 9 haneli olmalı"},
      {"files only, empty field", "",
       [this] { QTest::mouseClick(page->connectBox()->quickSendButton(), Qt::LeftButton); },
       "Önce karşı bilgisayarın 9 haneli ID'sini yaz"},
      {"files only, eight digits", "12345678",
       [this] { QTest::mouseClick(page->connectBox()->quickSendButton(), Qt::LeftButton); },
       "Önce karşı bilgisayarın 9 haneli ID'sini yaz"},
  };
  // Counts picker calls; it must stay 0, since the ID is checked before any file dialog.
  int picked = 0;
  SendItem::setPicker([&](QWidget*, QString) -> QCoro::Task<QStringList> {
    ++picked;
    co_return QStringList{};
  });
  openPage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    noticesShown.clear();
    // setText goes through the same digit filter, so the typed values stay as given.
    page->idField()->setText(QString::fromUtf8(c.typed));
    c.act();
    // Exactly one notice must appear per case, and it is dismissed before the next case.
    ASSERT_TRUE(waitUntil([&] { return !noticesShown.isEmpty(); }));
    EXPECT_EQ(noticesShown, QStringList{QString::fromUtf8(c.notice)});
    dismissNotice();
    EXPECT_TRUE(tabs().tabs().isEmpty());
    EXPECT_EQ(currentPage(), page.data());
  }
  EXPECT_EQ(picked, 0) << "the file dialog never opens for a wrong ID";
  // No refused attempt is remembered.
  EXPECT_TRUE(storedIds().isEmpty());
}

TEST_F(HomeLayoutTest, ConnectingWithAPasswordGivesItToTheTab) {
  openPage();
  page->idField()->setText(QStringLiteral("123 456 789"));

  // "Vazgeç" (and a tap outside) connects nothing.
  QTest::mouseClick(page->connectBox()->passwordButton(), Qt::LeftButton);
  // The dialog is found as the window's top modal layer.
  QPointer<Dialog> dialog = topLayer<Dialog>(window.get());
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->title(), QStringLiteral("Parola ile bağlan"));
  EXPECT_EQ(dialog->text(), QStringLiteral("Karşı bilgisayarda gözetimsiz erişim parolası ayarlıysa onay beklemeden "
                                           "bağlanırsın.\nID: 123 456 789"));
  ASSERT_EQ(dialog->actions().size(), 2);
  EXPECT_EQ(dialog->actions().at(0)->text(), QStringLiteral("Vazgeç"));
  EXPECT_EQ(dialog->actions().at(1)->text(), QStringLiteral("Bağlan"));
  // Dismissable: a tap outside closes it, just like the first action.
  EXPECT_TRUE(dialog->isDismissable());
  QTest::mouseClick(dialog->actions().at(0), Qt::LeftButton);
  // Cancel must delete the dialog and open no tab.
  ASSERT_TRUE(waitGone(dialog));
  EXPECT_TRUE(tabs().tabs().isEmpty());

  // The field has the focus, hides what is typed, and Enter connects with it.
  QTest::mouseClick(page->connectBox()->passwordButton(), Qt::LeftButton);
  dialog = topLayer<Dialog>(window.get());
  ASSERT_TRUE(dialog);
  // Focus lands in the dialog's password field on its own, so the user can type at once.
  auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_TRUE(field);
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  EXPECT_EQ(accessibleName(field), QStringLiteral("Parola"));
  typeText(field, QStringLiteral("gizli parola"));
  QTest::keyClick(field, Qt::Key_Return);
  // Enter in the password field connects. The tab gets the ID from the page's field and the typed
  // password.
  ASSERT_TRUE(tabsPage());
  ASSERT_EQ(tabs().tabs().size(), 1);
  EXPECT_EQ(tabs().tabs().at(0)->id, kOther);
  EXPECT_EQ(tabs().tabs().at(0)->password, QStringLiteral("gizli parola"));
}

TEST_F(HomeLayoutTest, SendingFilesOnlyPicksThemAndShowsTheQuickSendPage) {
  const QString a = data.filePath(QStringLiteral("rapor.pdf"));
  const QString b = data.filePath(QStringLiteral("foto.jpg"));
  // Real files of 1200 and 34 bytes, because the quick send page reads their sizes from disk.
  for (const auto& [path, size] : {std::pair{a, 1200}, std::pair{b, 34}}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
  }
  QStringList answer;
  QString title;
  // The fake picker records its title and returns whatever answer holds at the time of the press.
  SendItem::setPicker([&](QWidget*, QString t) -> QCoro::Task<QStringList> {
    title = t;
    co_return answer;
  });
  openPage();
  page->idField()->setText(QStringLiteral("123456789"));

  // Cancelling the file dialog leaves the page as it was.
  QTest::mouseClick(page->connectBox()->quickSendButton(), Qt::LeftButton);
  // The first press answers with an empty list, which is a cancelled choice.
  ASSERT_TRUE(waitUntil([&] { return !title.isEmpty(); }));
  EXPECT_EQ(title, QStringLiteral("Gönderilecek dosyalar"));
  // Runs pending events so a page push, if any, would have happened before the check.
  QApplication::processEvents();
  EXPECT_EQ(currentPage(), page.data());

  answer = {a, b};
  QTest::mouseClick(page->connectBox()->quickSendButton(), Qt::LeftButton);
  QuickSendPage* sending = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (sending = qobject_cast<QuickSendPage*>(currentPage())) != nullptr; }));
  // The peer is the nine digits from the field. The items keep the picked order, with their sizes.
  EXPECT_EQ(sending->peerId(), kOther);
  ASSERT_EQ(sending->items().size(), 2);
  EXPECT_EQ(sending->items().at(0).name, QStringLiteral("rapor.pdf"));
  EXPECT_EQ(sending->items().at(0).size, 1200);
  EXPECT_EQ(sending->items().at(1).name, QStringLiteral("foto.jpg"));
  EXPECT_EQ(sending->items().at(1).size, 34);
  EXPECT_TRUE(tabs().tabs().isEmpty());
  // Files-only sending neither opens a tab nor stores a recent entry.
  EXPECT_TRUE(storedIds().isEmpty()) << "sending files does not touch the recents";

  // The page's own close takes it away.
  sending->closePage();
  ASSERT_TRUE(waitUntil([&] { return currentPage() == page.data(); }));
}

// --- the computers on the LAN -----------------------------------------------------------

TEST_F(HomeLayoutTest, TheLanListLeavesOutThisComputerAndConnectsByName) {
  openPage();
  const QString own = registeredId();
  // Hidden while no other computer has been heard.
  EXPECT_FALSE(page->lanSection()->isVisible());

  // Announcements as other copies send them; this computer's own among them.
  QUdpSocket socket;
  // An announcement is a JSON object with app, id and name, sent to loopback on the discovery
  // port. An ASSERT inside the lambda returns only from the lambda.
  const auto announce = [&](const QString& id, const QString& name) {
    const QByteArray datagram = toJsonText(Json{{"app", "kelo"}, {"id", sstr(id)}, {"name", sstr(name)}}).c_str();
    ASSERT_EQ(socket.writeDatagram(datagram, QHostAddress::LocalHost, LanDiscovery::kPort), datagram.size());
  };
  announce(own, QStringLiteral("bu-bilgisayar"));
  // This computer's own announcement is heard and counted as a peer, yet it makes no chip and
  // leaves the section hidden.
  ASSERT_TRUE(waitUntil([&] { return page->lanDiscovery()->peers().size() == 1; }));
  QApplication::processEvents();
  EXPECT_TRUE(page->lanChips().isEmpty());
  EXPECT_FALSE(page->lanSection()->isVisible()) << "only this computer is on the LAN";

  announce(QStringLiteral("555666777"), QStringLiteral("Ofis-PC"));
  announce(QStringLiteral("111222333"), QStringLiteral("Salon"));
  ASSERT_TRUE(waitUntil([&] { return page->lanChips().size() == 2; }));
  EXPECT_TRUE(page->lanSection()->isVisible());
  // Chips keep the order in which they were heard. Each reads the name, a middle dot and the ID
  // grouped in threes.
  EXPECT_EQ(page->lanChips().at(0)->text(), QStringLiteral("Ofis-PC · 555 666 777")) << "first heard first";
  EXPECT_EQ(page->lanChips().at(1)->text(), QStringLiteral("Salon · 111 222 333"));
  EXPECT_EQ(accessibleName(page->lanChips().at(0)), QStringLiteral("Ofis-PC · 555 666 777"));

  // A chip reached by Tab and pressed with Enter connects and remembers the name.
  ASSERT_TRUE(tabTo(page->lanChips().at(0), 40));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(tabsPage());
  EXPECT_EQ(tabs().tabs().at(0)->id, QStringLiteral("555666777"));
  const RecentSession* remembered = stored(QStringLiteral("555666777"));
  ASSERT_TRUE(remembered);
  // Connecting from a chip stores the announced name, not the formatted ID.
  EXPECT_EQ(remembered->name, QStringLiteral("Ofis-PC"));
}

// --- recent connections -----------------------------------------------------------------

TEST_F(HomeLayoutTest, RecentTilesShowFavouritesFirstAndWakeOnlyWithAMac) {
  // "Ev" has no MAC and "Ofis" has one, so only "Ofis" gets a wake button.
  runTask(RecentsStore::save({recent(QStringLiteral("111111111"), QStringLiteral("Ev")),
                              recent(QStringLiteral("222222222"), QStringLiteral("Ofis"), {kMac})}));
  openPage();
  ASSERT_TRUE(waitUntil([&] { return page->recentTiles().size() == 2; }));
  EXPECT_TRUE(page->recentsSection()->isVisible());
  RecentTile* home = tileOf(QStringLiteral("111111111"));
  RecentTile* office = tileOf(QStringLiteral("222222222"));
  ASSERT_TRUE(home && office);
  EXPECT_EQ(home->wakeButton(), nullptr);
  ASSERT_TRUE(office->wakeButton());
  EXPECT_EQ(office->wakeButton()->toolTip(), QStringLiteral("Uyandır (Wake-on-LAN, aynı ağda)"));
  // Tiles have a fixed width.
  EXPECT_EQ(office->width(), RecentTile::kWidth);
  // The tile's accessible name is its name, a comma and the grouped ID.
  EXPECT_EQ(accessibleName(office), QStringLiteral("Ofis, 222 222 222"));
  EXPECT_EQ(home->favoriteButton()->toolTip(), QStringLiteral("Favorilere ekle"));
  EXPECT_EQ(home->favoriteButton()->iconName(), QStringLiteral("star_border"));

  // The star, pressed from the keyboard, makes "Ev" a favourite: it moves to the
  // front with a filled star, and the focus stays on its star.
  ASSERT_TRUE(tabTo(tileOf(QStringLiteral("111111111"))->favoriteButton(), 40));
  // Space presses the focused star.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  // Tiles are rebuilt with favourites first, so the wait is for the first tile to be a favourite.
  ASSERT_TRUE(waitUntil([&] { return page->recentTiles().size() == 2 && page->recentTiles().at(0)->recent().favorite; }));
  RecentTile* first = page->recentTiles().at(0);
  EXPECT_EQ(first->recent().id, QStringLiteral("111111111"));
  EXPECT_EQ(first->favoriteButton()->toolTip(), QStringLiteral("Favoriden çıkar"));
  EXPECT_EQ(first->favoriteButton()->iconName(), QStringLiteral("star"));
  // Focus follows the star into the rebuilt tile, rather than dropping to the window.
  EXPECT_EQ(QApplication::focusWidget(), first->favoriteButton());
  ASSERT_TRUE(stored(QStringLiteral("111111111")));
  EXPECT_TRUE(stored(QStringLiteral("111111111"))->favorite);

  // Pressed again, it is no favourite any more.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  // Unfavouriting is checked in the store first, then on the rebuilt tile.
  ASSERT_TRUE(waitUntil([&] { return !stored(QStringLiteral("111111111"))->favorite; }));
  ASSERT_TRUE(waitUntil([&] { return tileOf(QStringLiteral("111111111")) && !tileOf(QStringLiteral("111111111"))->recent().favorite; }));
}

TEST_F(HomeLayoutTest, HoldingATileOrDeleteRemovesItAtOnce) {
  runTask(RecentsStore::save({recent(QStringLiteral("111111111"), QStringLiteral("Ev")),
                              recent(QStringLiteral("222222222"), QStringLiteral("Ofis")),
                              recent(QStringLiteral("333333333"), QStringLiteral("Depo"))}));
  openPage();
  ASSERT_TRUE(waitUntil([&] { return page->recentTiles().size() == 3; }));

  // Held down: removed, without connecting and without a question or a notice.
  const QPointer<RecentTile> held = tileOf(QStringLiteral("222222222"));
  // A press with no release is the hold. Removal must happen while the button is still down.
  QTest::mousePress(held, Qt::LeftButton, {}, QPoint(20, 50));
  ASSERT_TRUE(waitUntil([&] { return !storedIds().contains(QStringLiteral("222222222")); }));
  ASSERT_TRUE(waitUntil([&] { return page->recentTiles().size() == 2; }));
  // The held tile may already be deleted; the QPointer guards the release.
  if (held) QTest::mouseRelease(held, Qt::LeftButton, {}, QPoint(20, 50));
  EXPECT_TRUE(tabs().tabs().isEmpty());
  EXPECT_TRUE(layers().isEmpty());
  // The hold removes silently: it opens no tab, no layer and no notice.
  EXPECT_TRUE(noticesShown.isEmpty());

  // From the keyboard: Delete on a focused tile; the focus moves to the tile now in its place.
  QApplication::processEvents();  // the new tiles show
  ASSERT_TRUE(tabTo(tileOf(QStringLiteral("111111111")), 40));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
  ASSERT_TRUE(waitUntil([&] { return page->recentTiles().size() == 1; }));
  QApplication::processEvents();
  EXPECT_EQ(storedIds(), QStringList{QStringLiteral("333333333")});
  // Removing "111111111" leaves "333333333" alone and in its place, and focus moves to that tile.
  EXPECT_EQ(QApplication::focusWidget(), page->recentTiles().at(0));

  // The last one gone, the section goes too and the focus returns to the ID field.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
  ASSERT_TRUE(waitUntil([&] { return page->recentTiles().isEmpty(); }));
  QApplication::processEvents();
  EXPECT_FALSE(page->recentsSection()->isVisible());
  // With no tiles left, the section hides and focus returns to the ID field.
  EXPECT_EQ(QApplication::focusWidget(), page->idField());
}

TEST_F(HomeLayoutTest, ATapOnATileConnectsUnderItsName) {
  runTask(RecentsStore::save({recent(QStringLiteral("222222222"), QStringLiteral("Ofis"), {kMac})}));
  openPage();
  ASSERT_TRUE(waitUntil([&] { return page->recentTiles().size() == 1; }));
  // The click is at (20, 50) inside the tile, not on the wake or star buttons.
  QTest::mouseClick(page->recentTiles().at(0), Qt::LeftButton, {}, QPoint(20, 50));
  ASSERT_TRUE(tabsPage());
  EXPECT_EQ(tabs().tabs().at(0)->id, QStringLiteral("222222222"));
  const RecentSession* remembered = stored(QStringLiteral("222222222"));
  ASSERT_TRUE(remembered);
  EXPECT_EQ(remembered->name, QStringLiteral("Ofis"));
  // The stored entry keeps the tile's name and MAC list after connecting.
  EXPECT_EQ(remembered->macs, QStringList{kMac}) << "a connection keeps the MAC addresses it knew";
}

TEST_F(HomeLayoutTest, WakeReportsWhetherTheMagicPacketsWentOut) {
  runTask(RecentsStore::save({recent(QStringLiteral("222222222"), QStringLiteral("Ofis"), {kMac})}));
  openPage();
  ASSERT_TRUE(waitUntil([&] { return page->recentTiles().size() == 1; }));

  // This test's own network has only loopback: the broadcast has no way out.
  QTest::mouseClick(page->recentTiles().at(0)->wakeButton(), Qt::LeftButton);
  // With only loopback, the send fails and exactly one failure notice appears.
  ASSERT_TRUE(waitUntil([&] { return !noticesShown.isEmpty(); }));
  EXPECT_EQ(noticesShown, QStringList{QStringLiteral("Uyandırma sinyali gönderilemedi")});
  dismissNotice();
  noticesShown.clear();

  // On a small network of namespaces made here, the packets reach the other member.
  NetnsLan lan(2);
  // An empty error means the two-member network came up.
  ASSERT_TRUE(lan.error().isEmpty()) << lan.error().toStdString();
  QUdpSocket receiver;
  // The receiver binds port 9 inside member 1, where the test expects the wake packets to arrive.
  ASSERT_TRUE(inNamespace(lan.member(1), [&] { receiver.bind(QHostAddress(QHostAddress::AnyIPv4), 9); }));
  ASSERT_EQ(receiver.state(), QAbstractSocket::BoundState);
  // The packets leave while the press is handled, from inside the sending member.
  ASSERT_TRUE(inNamespace(lan.member(0), [&] { QTest::mouseClick(page->recentTiles().at(0)->wakeButton(), Qt::LeftButton); }));
  ASSERT_TRUE(waitUntil([&] { return receiver.hasPendingDatagrams(); }));
  const QNetworkDatagram got = receiver.receiveDatagram();
  // A wake packet: six 0xff bytes, then the six bytes of kMac repeated 16 times, 102 bytes in all.
  EXPECT_EQ(got.data(), QByteArray(6, '\xff') + QByteArray::fromHex("0a1b2c3d4e5f").repeated(16));
  ASSERT_TRUE(waitUntil([&] { return !noticesShown.isEmpty(); }));
  EXPECT_EQ(noticesShown, QStringList{QStringLiteral(
                              "Uyandırma sinyali gönderildi. Bilgisayar birkaç saniye içinde açılırsa bağlanabilirsin.")});
  receiver.close();
}

// --- the permission banner -----------------------------------------------------------------

TEST_F(HomeLayoutTest, ThePermissionBannerOffersTheSettingsOfWhatIsMissing) {
  // Accessibility is missing and screen access is granted.
  program.answers["permissionStatus"] = engine::ValueMap{{"accessibility", false}, {"screen", true}};
  openPage();
  ASSERT_TRUE(waitUntil([&] { return page->permissionStatus().has_value(); }));
  PermissionBanner* banner = page->permissionBanner();
  ASSERT_TRUE(waitUntil([&] { return banner->isVisible(); }));
  // Both rows show whenever the banner does. Only the missing permission's settings button is
  // visible.
  ASSERT_EQ(banner->rows().size(), 2);
  EXPECT_EQ(banner->rows().at(0)->title(), QStringLiteral("Ekran Kaydı"));
  EXPECT_EQ(banner->rows().at(0)->subtitle(), QStringLiteral("Ekranının karşı tarafa gösterilmesi için"));
  EXPECT_EQ(banner->rows().at(1)->title(), QStringLiteral("Erişilebilirlik"));
  EXPECT_EQ(banner->rows().at(1)->subtitle(), QStringLiteral("Fare ve klavyenin uzaktan kontrolü için"));
  EXPECT_FALSE(banner->settingsButtons().at(0)->isVisible()) << "screen recording is granted";
  ASSERT_TRUE(banner->settingsButtons().at(1)->isVisible());
  EXPECT_EQ(banner->settingsButtons().at(1)->text(), QStringLiteral("Ayarları aç"));
  expectNamedControls(banner);

  // Clears the recorded calls, so the counts below start from zero.
  program.clear();
  QTest::mouseClick(banner->settingsButtons().at(1), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return calls("openSettings") == 1; }));
  // The settings call names which permission to open.
  EXPECT_EQ(program.callsOf("openSettings").at(0), engine::Value("accessibility"));
  QTest::mouseClick(banner->relaunchButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return calls("relaunch") == 1; }));

  // Granted in the system settings and read again on return: the banner goes.
  program.answers["permissionStatus"] = engine::ValueMap{{"accessibility", true}, {"screen", true}};
  // Simulates returning to the app, which makes the page read the permissions again and hide the
  // banner.
  Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
  ASSERT_TRUE(waitUntil([&] { return !banner->isVisible(); }));
}

TEST_F(HomeLayoutTest, NoBannerWhilePermissionsAreGranted) {
  openPage();
  ASSERT_TRUE(waitUntil([&] { return page->permissionStatus().has_value(); }));
  // Runs pending events so a banner that was about to show would be visible by now.
  QApplication::processEvents();
  EXPECT_FALSE(page->permissionBanner()->isVisible());
}

// --- header, footer, names and the keyboard -------------------------------------------------

TEST_F(HomeLayoutTest, TheAccountButtonFollowsTheAccountAndOpensItsSheet) {
  openPage();
  Button* button = page->accountButton();
  EXPECT_EQ(button->text(), QStringLiteral("Giriş yap"));
  EXPECT_EQ(button->iconName(), QStringLiteral("account_circle_outlined"));

  // A stored user is read: the button names them.
  runTask([]() -> QCoro::Task<> {
    // A stored user is written straight into the preferences under "acct.user", and
    // account->load() then reads it.
    Prefs* prefs = co_await Prefs::instance();
    co_await prefs->setString(QStringLiteral("acct.user"), QStringLiteral(R"({"name":"Ayşe Yılmaz","email":"ayse@example.com"})"));
  }());
  // The button updates as soon as load finishes, with no wait needed.
  runTask(account->load());
  EXPECT_EQ(button->text(), QStringLiteral("Ayşe Yılmaz"));
  EXPECT_EQ(accessibleName(button), QStringLiteral("Ayşe Yılmaz"));

  // From the keyboard, it opens the account sheet of that account.
  ASSERT_TRUE(tabTo(button, 40));
  // Enter on the focused button opens the sheet, which shows the signed-in state.
  QTest::keyClick(button, Qt::Key_Return);
  auto* sheet = topLayer<BottomSheet>(window.get());
  ASSERT_TRUE(sheet);
  auto* content = qobject_cast<AccountSheet*>(sheet->content());
  ASSERT_TRUE(content);
  EXPECT_EQ(content->state(), AccountSheet::State::signedIn);
  sheet->dismiss();

  // Logging out turns the button back to "Giriş yap".
  runTask(account->logout());
  EXPECT_EQ(button->text(), QStringLiteral("Giriş yap"));
}

TEST_F(HomeLayoutTest, EveryControlIsNamedAndTheFooterIsAsWritten) {
  // Both permissions are missing and the one recent entry is a favourite with a MAC, so every
  // optional control shows and can be checked.
  program.answers["permissionStatus"] = engine::ValueMap{{"accessibility", false}, {"screen", false}};
  runTask(RecentsStore::save({recent(QStringLiteral("222222222"), QStringLiteral("Ofis"), {kMac}, true)}));
  openPage();
  registeredId();
  ASSERT_TRUE(waitUntil([&] { return page->permissionBanner()->isVisible() && page->recentTiles().size() == 1; }));
  EXPECT_TRUE(page->settingsButton()->isVisible());
  // The footer reads the version and the encryption note exactly.
  EXPECT_EQ(page->footer()->text(), QStringLiteral("KeloRemote 0.3.6 · uçtan uca şifreli"));
  expectNamedControls(page);
  EXPECT_EQ(accessibleName(page->idField()), QStringLiteral("Bilgisayar ID"));
  EXPECT_EQ(accessibleName(page->connectBox()->connectButton()), QStringLiteral("Bağlan"));
  EXPECT_EQ(accessibleName(page->connectBox()->passwordButton()), QStringLiteral("Parola ile bağlan (gözetimsiz erişim)"));
  EXPECT_EQ(accessibleName(page->connectBox()->quickSendButton()), QStringLiteral("Sadece dosya gönder"));
  EXPECT_EQ(accessibleName(page->recentTiles().at(0)->favoriteButton()), QStringLiteral("Favoriden çıkar"));
  // The banner's settings buttons are named after their row, as "Ayarları aç: Ekran Kaydı".
  EXPECT_EQ(accessibleName(page->permissionBanner()->settingsButtons().at(0)), QStringLiteral("Ayarları aç: Ekran Kaydı"));

  // Tab reaches every control of the page, from the ID field round to it again.
  QWidget* start = page->idField();
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == start; }));
  QSet<QWidget*> reached;
  // At most 60 Tab presses; the loop stops when focus wraps back to the ID field.
  for (int i = 0; i < 60; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    if (QApplication::focusWidget() == start) break;
    reached << QApplication::focusWidget();
  }
  // Each listed control must have been reached; a failure prints its accessible name.
  for (QWidget* w : std::initializer_list<QWidget*>{
           page->accountButton(), page->settingsButton(), page->permissionBanner()->settingsButtons().at(0),
           page->permissionBanner()->relaunchButton(), page->connectBox()->connectButton(),
           page->connectBox()->passwordButton(), page->connectBox()->quickSendButton(), page->recentTiles().at(0),
           page->recentTiles().at(0)->wakeButton(), page->recentTiles().at(0)->favoriteButton()})
    EXPECT_TRUE(reached.contains(w)) << accessibleName(w).toStdString();
}

}  // namespace
}  // namespace kelo::test
