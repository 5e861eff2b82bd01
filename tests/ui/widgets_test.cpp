/*
 * Tests for the app's shared widgets: icon-font lookup and drawing, count badges on buttons,
 * keyboard activation and accessible names, theme colouring, line clamping, the switch, the flow
 * layout and list item heights. The TEST_F cases parent their widgets to WindowTest's shown,
 * active window, so each test starts in the light theme and TearDown destroys everything it made.
 * Plain TEST cases make their own widgets or need none. Colour checks grab a widget into an image
 * and read single pixels after a theme is applied. Checks that depend on animations, posted events
 * or deferred deletion wait through waitUntil instead of reading at once.
 */
#include <QSignalSpy>
#include <QTest>

#include "app/ui/widgets/button.h"
#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/count_badge.h"
#include "app/ui/widgets/flow_layout.h"
#include "app/ui/widgets/icon_label.h"
#include "app/ui/widgets/list_item.h"
#include "app/ui/widgets/material_icons.h"
#include "app/ui/widgets/switch.h"
#include "app/ui/widgets/type_scale.h"
#include "tests/support/qt_printers.h"
#include "tests/ui/widget_fixture.h"

namespace kelo {
namespace {

using test::accessibleName;

TEST(MaterialIcons, NamesResolveToTheFontsCodePoints) {
  // ASSERT ends the test here if the icon font does not load, instead of letting every case below
  // fail on its own.
  ASSERT_TRUE(MaterialIcons::load());
  // Each row pairs an icon name with its expected code point. 0 marks a name with no glyph, the
  // empty name included. The two _outlined rows cover both fallbacks: a mapped outline variant,
  // and the plain glyph when there is none.
  const struct {
    const char* name;
    char32_t code;
  } cases[] = {
      {"settings", 0xe8b8},
      {"chat_bubble_outline", 0xe0cb},
      {"lock_outlined", 0xe899},      // served by lock_outline
      {"settings_outlined", 0xe8b8},  // no outline glyph: the plain one
      {"close", 0xe5cd},
      {"no_such_icon", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(MaterialIcons::codepoint(QString::fromLatin1(c.name)), c.code) << c.name;
  // An unknown name gives an empty glyph string, not some placeholder character.
  EXPECT_EQ(MaterialIcons::glyph(QStringLiteral("no_such_icon")), QString());
}

TEST(MaterialIcons, DrawsTheGlyphFromTheIconFont) {
  ASSERT_TRUE(MaterialIcons::load());
  EXPECT_EQ(MaterialIcons::font(24).family(), QStringLiteral("Material Icons"));
  // The image is 24 px square, so (12,12) is its middle and (0,0) a corner. The middle must be
  // exactly the requested colour.
  const QImage image = MaterialIcons::pixmap(QStringLiteral("stop"), 24, Qt::red).toImage();
  // "stop" is a filled square: the middle is painted, the corners are not.
  EXPECT_EQ(image.pixelColor(12, 12), QColor(Qt::red));
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

// An empty subclass, so these tests get their own fixture name while reusing WindowTest's setup.
class WidgetsTest : public test::WindowTest {};

TEST_F(WidgetsTest, BadgeShowsTheCountOnlyWhileAboveZero) {
  auto* chat = new IconButton(QStringLiteral("chat_bubble_outline"), QStringLiteral("Sohbet"), window.get());
  chat->move(100, 100);
  chat->show();
  const struct {
    int count;
    const char* text;
    bool visible;
  } cases[] = {{3, "3", true}, {0, "", false}, {12, "12", true}, {1234, "1234", true}, {-1, "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    chat->setBadgeCount(c.count);
    ASSERT_NE(chat->badge(), nullptr);
    EXPECT_EQ(chat->badge()->text(), QString::fromLatin1(c.text));
    EXPECT_EQ(chat->badge()->isVisible(), c.visible);
    if (c.visible) {
      EXPECT_EQ(accessibleName(chat->badge()), QString::fromLatin1(c.text));
    }
  }
}

TEST_F(WidgetsTest, BadgeSitsOnTheIconsTopRightAndFollowsItsButton) {
  auto* chat = new Button(Button::Style::outlined, QStringLiteral("Sohbet"), QStringLiteral("chat_bubble_outline"),
                          window.get());
  chat->move(50, 60);
  chat->resize(chat->sizeHint());
  chat->show();
  chat->setBadgeCount(2);
  CountBadge* badge = chat->badge();
  const QRect icon = chat->iconRect().translated(chat->pos());
  // Because the badge is the window's child, its geometry is in window coordinates, which is why
  // the icon rect is moved by the button's position.
  EXPECT_EQ(badge->parentWidget(), window.get()) << "beside the button, so that it may stand out of it";
  EXPECT_TRUE(badge->geometry().intersects(icon));
  EXPECT_GT(badge->geometry().right(), icon.right());
  EXPECT_LT(badge->geometry().top(), icon.top());

  chat->move(200, 300);
  // After the move, the badge keeps the same place relative to the button: 6 px in from the icon's
  // right end and 4 px above its top. For example, if iconRect were (12,8) to (35,31) in button
  // coordinates, the expected offset is (30,4), so the badge lands at (230,304).
  EXPECT_EQ(badge->geometry().topLeft() - chat->pos(), QPoint(icon.right() + 1 - 6, icon.top() - 4) - QPoint(50, 60));
  // Although it is a sibling, the badge follows the button's visibility both ways.
  chat->hide();
  EXPECT_FALSE(badge->isVisible());
  chat->show();
  EXPECT_TRUE(badge->isVisible());
  // QPointer turns null once the badge is destroyed. Deleting the button must therefore remove its
  // badge too, possibly later through deleteLater, hence waitGone.
  QPointer<CountBadge> gone = badge;
  delete chat;
  EXPECT_TRUE(test::waitGone(gone));
}

TEST_F(WidgetsTest, ButtonsAreNamedAndPressedFromTheKeyboard) {
  auto* filled = new Button(Button::Style::filled, QStringLiteral("İzin ver"), {}, window.get());
  auto* icon = new IconButton(QStringLiteral("settings_outlined"), QStringLiteral("Ayarlar"), window.get());
  EXPECT_EQ(accessibleName(filled), QStringLiteral("İzin ver"));
  EXPECT_EQ(accessibleName(icon), QStringLiteral("Ayarlar"));
  EXPECT_EQ(icon->toolTip(), QStringLiteral("Ayarlar"));
  icon->setToolTip(QStringLiteral("Kaldır"));
  EXPECT_EQ(accessibleName(icon), QStringLiteral("Kaldır"));
  filled->setLabel(QStringLiteral("Sil"));
  EXPECT_EQ(accessibleName(filled), QStringLiteral("Sil"));

  // The cast gives the initializer list one element type, so both kinds of button go through the
  // same checks.
  for (Button* b : {filled, static_cast<Button*>(icon)}) {
    b->show();
    QSignalSpy clicks(b, &QAbstractButton::clicked);
    b->setFocus(Qt::TabFocusReason);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
      QTest::keyClick(b, key);
      // Waiting lets the click arrive through the event loop rather than within keyClick itself.
      EXPECT_TRUE(test::waitUntil([&] { return clicks.count() > 0; })) << key;
      clicks.clear();
    }
    b->setEnabled(false);
    QTest::keyClick(b, Qt::Key_Return);
    // Pending events are flushed first, so a queued click would be counted before the check.
    QApplication::processEvents();
    EXPECT_EQ(clicks.count(), 0);
  }
}

TEST_F(WidgetsTest, ButtonsAndIconsAreColouredFromTheTheme) {
  auto* filled = new Button(Button::Style::filled, QStringLiteral("Bağlan"), QStringLiteral("arrow_forward"), window.get());
  auto* tonal = new Button(Button::Style::tonal, QStringLiteral("Oturumu bitir"), {}, window.get());
  auto* hangUp = new IconButton(QStringLiteral("call_end"), QStringLiteral("Bağlantıyı kes"), window.get());
  // The colour is set once, yet the loop expects the error colour in both themes, so it must
  // follow the current theme.
  hangUp->setContentColor(ThemeColor(&ColorScheme::error));
  auto* wifi = new IconLabel(QStringLiteral("stop"), 24, &ColorScheme::tertiary, window.get());
  for (QWidget* w : {static_cast<QWidget*>(filled), static_cast<QWidget*>(tonal), static_cast<QWidget*>(hangUp),
                     static_cast<QWidget*>(wifi)}) {
    w->resize(w->sizeHint());
    w->show();
  }
  for (const KeloTheme* theme : {&KeloTheme::light(), &KeloTheme::dark()}) {
    theme->applyTo(*qApp);
    const ColorScheme& c = theme->colors();
    // Sampled 10 px from the right edge at mid-height, a point expected to show only the button's
    // container fill.
    EXPECT_EQ(filled->grab().toImage().pixelColor(filled->width() - 10, filled->height() / 2), c.primary);
    EXPECT_EQ(tonal->grab().toImage().pixelColor(tonal->width() - 10, tonal->height() / 2), c.secondaryContainer);
    EXPECT_EQ(wifi->grab().toImage().pixelColor(12, 12), c.tertiary);
    // The call-end glyph crosses the icon's middle row somewhere in the error colour.
    const QImage hang = hangUp->grab().toImage();
    bool found = false;
    // Scans the row 2 px above the middle and stops at the first pixel exactly in the error
    // colour.
    for (int x = 0; x < hang.width() && !found; ++x) found = hang.pixelColor(x, hang.height() / 2 - 2) == c.error;
    EXPECT_TRUE(found);
  }
}

TEST(ClampedLabel, CutsTheLastAllowedLineWithAnEllipsis) {
  ClampedLabel label;
  label.setFont(textFont(TextStyle::bodyMedium));
  const QString word = QStringLiteral("kelime ");
  const struct {
    int words;
    int maxLines;
    int lines;
    bool cut;
  } cases[] = {{3, 2, 1, false}, {60, 2, 2, true}, {60, 3, 3, true}, {60, 0, -1, false}, {1, 1, 1, false}};
  const int width = 200;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.words << " words, " << c.maxLines << " lines");
    // trimmed drops the trailing space that repeated leaves after the last word.
    label.setText(word.repeated(c.words).trimmed());
    label.setMaxLines(c.maxLines);
    const QStringList lines = label.linesAt(width);
    if (c.lines > 0) EXPECT_EQ(lines.size(), c.lines);
    else EXPECT_GT(lines.size(), 3);
    EXPECT_EQ(lines.last().endsWith(QChar(0x2026)), c.cut) << lines.last().toStdString();
    for (const QString& line : lines) EXPECT_LE(label.fontMetrics().horizontalAdvance(line), width);
    // Height is exactly lines times line spacing, with no margin added.
    EXPECT_EQ(label.heightForWidth(width), static_cast<int>(lines.size()) * label.fontMetrics().lineSpacing());
  }
  // A line break starts a line; a paragraph cut short ends with an ellipsis.
  label.setMaxLines(2);
  label.setText(QStringLiteral("Karşı tarafın onayı bekleniyor\nAyşe\nüçüncü"));
  // The second paragraph fits at 400 px but still gets the ellipsis, because the third paragraph
  // is cut.
  EXPECT_EQ(label.linesAt(400), (QStringList{QStringLiteral("Karşı tarafın onayı bekleniyor"), QStringLiteral("Ayşe…")}));
  label.setMaxLines(0);
  // With no limit, each of the three paragraphs is one line at this width.
  EXPECT_EQ(label.linesAt(400).size(), 3);
}

TEST_F(WidgetsTest, SwitchTogglesByClickAndKeyboardAndIsNamed) {
  auto* toggle = new Switch(window.get());
  toggle->setAccessibleName(QStringLiteral("Açılışta başlat"));
  toggle->move(40, 40);
  toggle->show();
  EXPECT_EQ(accessibleName(toggle), QStringLiteral("Açılışta başlat"));
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(toggle);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->state().checkable);

  QSignalSpy clicks(toggle, &QAbstractButton::clicked);
  EXPECT_FALSE(toggle->isChecked());
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_TRUE(toggle->isChecked());
  // isChecked changes at once; the handle position only reaches 1.0 once its slide ends, hence the
  // wait.
  EXPECT_TRUE(test::waitUntil([&] { return toggle->handlePosition() == 1.0; })) << "the handle slides to the on place";
  EXPECT_TRUE(a->state().checked);

  toggle->setFocus(Qt::TabFocusReason);
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    const bool before = toggle->isChecked();
    QTest::keyClick(toggle, key);
    EXPECT_TRUE(test::waitUntil([&] { return toggle->isChecked() != before; })) << key;
  }
  // One mouse click plus three keys makes 4 clicks. Starting from on, the keys turn the switch
  // off, on and off again.
  EXPECT_EQ(clicks.count(), 4);

  // The program moves the handle at once and is not a click.
  toggle->setChecked(false);
  // Read without waiting: a change made by the program must leave the handle already at 0.
  EXPECT_EQ(toggle->handlePosition(), 0.0);
  EXPECT_EQ(clicks.count(), 4);
  toggle->setEnabled(false);
  // A disabled switch must ignore the click.
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_FALSE(toggle->isChecked());
}

TEST_F(WidgetsTest, SwitchTrackFollowsTheThemeAndTheState) {
  auto* toggle = new Switch(window.get());
  toggle->resize(toggle->sizeHint());
  toggle->show();
  for (const KeloTheme* theme : {&KeloTheme::light(), &KeloTheme::dark()}) {
    theme->applyTo(*qApp);
    const ColorScheme& c = theme->colors();
    toggle->setChecked(true);
    // In each state, the sampled point lies on the track clear of the handle: 20 px left of centre
    // when on, 8 px right of centre when off.
    const QPoint trackLeft(toggle->width() / 2 - 20, toggle->height() / 2);
    EXPECT_EQ(toggle->grab().toImage().pixelColor(trackLeft), c.primary);
    toggle->setChecked(false);
    EXPECT_EQ(toggle->grab().toImage().pixelColor(QPoint(toggle->width() / 2 + 8, toggle->height() / 2)),
              c.surfaceContainerHighest);
  }
}

TEST(FlowLayout, WrapsOntoRowsAndAlignsThem) {
  QWidget host;
  auto* flow = new FlowLayout(&host, 8, 4);
  QList<QWidget*> items;
  for (int i = 0; i < 3; ++i) {
    auto* w = new QWidget();
    w->setFixedSize(100, 40);
    flow->addWidget(w);
    items << w;
  }
  // The results show 8 px between items in a row and 4 px between rows. Width is 3×100 + 2×8 = 316
  // in one 40 px row. The minimum is the largest single item.
  EXPECT_EQ(flow->sizeHint(), QSize(316, 40));
  EXPECT_EQ(flow->minimumSize(), QSize(100, 40));
  const struct {
    int width;
    int height;
    QList<QPoint> at;
    Qt::Alignment align;
  } cases[] = {
      {400, 40, {{0, 0}, {108, 0}, {216, 0}}, Qt::AlignLeft},
      {250, 84, {{0, 0}, {108, 0}, {0, 44}}, Qt::AlignLeft},
      {150, 128, {{0, 0}, {0, 44}, {0, 88}}, Qt::AlignLeft},
      {250, 84, {{42, 0}, {150, 0}, {150, 44}}, Qt::AlignRight},
  };
  // Worked cases: at 250, 100+8+100 = 208 fits but a third item would need 316, so it wraps to y =
  // 40+4 = 44 and the height is 84. At 150 there is one item per row, so 3×40 + 2×4 = 128.
  // Right-aligned at 250, row one is offset by 250−208 = 42 and row two by 250−100 = 150.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    flow->setRowAlignment(c.align);
    EXPECT_EQ(flow->heightForWidth(c.width), c.height);
    flow->setGeometry(QRect(0, 0, c.width, c.height));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(items[i]->geometry().topLeft(), c.at[i]) << i;
  }
  // A hidden item takes no room.
  items[1]->hide();
  // With the middle item hidden, two items need 208 px, which fits in 250, so there is one 40 px
  // row.
  EXPECT_EQ(flow->heightForWidth(250), 40);
}

TEST_F(WidgetsTest, ListItemGrowsForItsSupportingText) {
  auto* item = new ListItem(new IconLabel(QStringLiteral("devices")), window.get());
  item->setTitle(QStringLiteral("Ayşe'nin dizüstü bilgisayarı"));
  item->show();
  // A title-only item is 56 px tall. A subtitle raises it to 72, and clearing it with an empty
  // string hides the subtitle label and restores 56.
  EXPECT_EQ(item->minimumHeight(), 56);
  EXPECT_EQ(accessibleName(item), QStringLiteral("Ayşe'nin dizüstü bilgisayarı"));
  item->setSubtitle(QStringLiteral("Eklendi: 5.3.2026"));
  EXPECT_EQ(item->minimumHeight(), 72);
  EXPECT_TRUE(item->subtitleLabel()->isVisible());
  item->setSubtitle(QString());
  EXPECT_FALSE(item->subtitleLabel()->isVisible());
  EXPECT_EQ(item->minimumHeight(), 56);
}

}  // namespace
}  // namespace kelo
