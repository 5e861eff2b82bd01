// What a screen reader finds of the viewer page: the toolbar's menus, while
// open, under the buttons that opened them, every entry listed and choosable.
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include "app/ui/viewer/viewer_toolbar.h"
#include "app/ui/widgets/button.h"
#include "tests/ui/accessible_tree.h"
#include "tests/ui/viewer_page/page_fixture.h"
#include "tests/ui/widget_fixture.h"

namespace kelo::test {
namespace {

enum class Menu { quality, shortcuts, pen };

struct MenuCase {
  const char* name;   // the button's and the menu's name
  Menu menu;
  const char* entry;  // the entry chosen through the tree
};

class AccessibleMenuTest : public ViewerPageTest, public ::testing::WithParamInterface<MenuCase> {
 protected:
  IconButton* button() const {
    ViewerToolbar* bar = page->toolbar();
    switch (GetParam().menu) {
      case Menu::quality: return bar->qualityButton();
      case Menu::shortcuts: return bar->overflowButton();
      case Menu::pen: return bar->penButton();
    }
    return nullptr;
  }
  // What choosing the entry did, once it has.
  bool chosen() const {
    switch (GetParam().menu) {
      case Menu::quality: return !ctl("q").empty() && ctl("q").back()["m"] == "balanced";
      case Menu::shortcuts: return !page->showStats();
      case Menu::pen: return page->penColor() == 0x0A84FF;
    }
    return false;
  }
};

TEST_P(AccessibleMenuTest, TheOpenMenuAndEveryEntryAreInTheTreeAndAnEntryCanBeChosen) {
  const MenuCase& c = GetParam();
  ASSERT_FALSE(connectPage().isEmpty());
  if (c.menu == Menu::pen) page->toolbar()->drawButton()->click();
  ASSERT_TRUE(button()->isVisible());

  QAccessibleInterface* opener = accessibleOf(button());
  ASSERT_TRUE(opener);
  EXPECT_EQ(opener->role(), QAccessible::ButtonMenu) << c.name;
  EXPECT_EQ(opener->text(QAccessible::Name), QString::fromUtf8(c.name));
  EXPECT_TRUE(opener->state().hasPopup);
  EXPECT_FALSE(opener->state().expanded);

  // The reader opens it as it would: the button's press action.
  ASSERT_TRUE(opener->actionInterface());
  opener->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QMenu* menu = page->toolbar()->openMenu();
  ASSERT_TRUE(menu);
  ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
  EXPECT_TRUE(opener->state().expanded);

  // Walked down from the window, the menu is there with all its entries, and
  // each of them leads back up to it. (Up from the menu Qt goes to the
  // application, as for every popup window.)
  const std::vector<AccessibleNode> tree = accessibleTree(window.get());
  QAccessibleInterface* popup = nullptr;
  for (const AccessibleNode& n : tree)
    if (n.role == QAccessible::PopupMenu && n.name == QString::fromUtf8(c.name)) popup = n.iface;
  ASSERT_TRUE(popup) << "the open menu is not in the tree";
  QStringList expected;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) expected << a->text();
  QStringList listed;
  QAccessibleInterface* entry = nullptr;
  for (QAccessibleInterface* item : accessibleChildren(popup)) {
    EXPECT_EQ(item->parent(), popup);
    if (item->role() == QAccessible::Separator) continue;
    EXPECT_EQ(item->role(), QAccessible::MenuItem) << item->text(QAccessible::Name).toStdString();
    listed << item->text(QAccessible::Name);
    if (item->text(QAccessible::Name) == QString::fromUtf8(c.entry)) entry = item;
  }
  EXPECT_EQ(listed, expected);

  ASSERT_TRUE(entry && entry->actionInterface()) << c.entry;
  entry->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(waitUntil([&] { return chosen(); })) << c.entry;
  EXPECT_TRUE(waitUntil([&] { return !page->toolbar()->openMenu(); })) << "the menu closes once an entry is chosen";
}

INSTANTIATE_TEST_SUITE_P(Menus, AccessibleMenuTest,
                         ::testing::Values(MenuCase{"Görüntü modu", Menu::quality, "Denge"},
                                           MenuCase{"Kısayollar", Menu::shortcuts, "Bağlantı bilgisi"},
                                           MenuCase{"Kalem rengi", Menu::pen, "Mavi"}),
                         [](const ::testing::TestParamInfo<MenuCase>& info) {
                           switch (info.param.menu) {
                             case Menu::quality: return std::string("Quality");
                             case Menu::shortcuts: return std::string("Shortcuts");
                             case Menu::pen: return std::string("PenColour");
                           }
                           return std::string("Other");
                         });

}  // namespace
}  // namespace kelo::test
