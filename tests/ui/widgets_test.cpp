#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

#include "app/ui/widgets/button.h"
#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/count_badge.h"
#include "app/ui/widgets/icon_label.h"
#include "app/ui/widgets/material_icons.h"
#include "app/ui/widgets/type_scale.h"
#include "tests/support/qt_printers.h"
#include "tests/ui/widget_fixture.h"

namespace kelo {
namespace {

QString accessibleName(QWidget* w) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  return a ? a->text(QAccessible::Name) : QString();
}

TEST(MaterialIcons, NamesResolveToTheFontsCodePoints) {
  ASSERT_TRUE(MaterialIcons::load());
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
  EXPECT_EQ(MaterialIcons::glyph(QStringLiteral("no_such_icon")), QString());
}

TEST(MaterialIcons, DrawsTheGlyphFromTheIconFont) {
  ASSERT_TRUE(MaterialIcons::load());
  EXPECT_EQ(MaterialIcons::font(24).family(), QStringLiteral("Material Icons"));
  const QImage image = MaterialIcons::pixmap(QStringLiteral("stop"), 24, Qt::red).toImage();
  // "stop" is a filled square: the middle is painted, the corners are not.
  EXPECT_EQ(image.pixelColor(12, 12), QColor(Qt::red));
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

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
  EXPECT_EQ(badge->parentWidget(), window.get()) << "beside the button, so that it may stand out of it";
  EXPECT_TRUE(badge->geometry().intersects(icon));
  EXPECT_GT(badge->geometry().right(), icon.right());
  EXPECT_LT(badge->geometry().top(), icon.top());

  chat->move(200, 300);
  EXPECT_EQ(badge->geometry().topLeft() - chat->pos(), QPoint(icon.right() + 1 - 6, icon.top() - 4) - QPoint(50, 60));
  chat->hide();
  EXPECT_FALSE(badge->isVisible());
  chat->show();
  EXPECT_TRUE(badge->isVisible());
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

  for (Button* b : {filled, static_cast<Button*>(icon)}) {
    b->show();
    QSignalSpy clicks(b, &QAbstractButton::clicked);
    b->setFocus(Qt::TabFocusReason);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
      QTest::keyClick(b, key);
      EXPECT_TRUE(test::waitUntil([&] { return clicks.count() > 0; })) << key;
      clicks.clear();
    }
    b->setEnabled(false);
    QTest::keyClick(b, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(clicks.count(), 0);
  }
}

TEST_F(WidgetsTest, ButtonsAndIconsAreColouredFromTheTheme) {
  auto* filled = new Button(Button::Style::filled, QStringLiteral("Bağlan"), QStringLiteral("arrow_forward"), window.get());
  auto* tonal = new Button(Button::Style::tonal, QStringLiteral("Oturumu bitir"), {}, window.get());
  auto* hangUp = new IconButton(QStringLiteral("call_end"), QStringLiteral("Bağlantıyı kes"), window.get());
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
    EXPECT_EQ(filled->grab().toImage().pixelColor(filled->width() - 10, filled->height() / 2), c.primary);
    EXPECT_EQ(tonal->grab().toImage().pixelColor(tonal->width() - 10, tonal->height() / 2), c.secondaryContainer);
    EXPECT_EQ(wifi->grab().toImage().pixelColor(12, 12), c.tertiary);
    // The call-end glyph crosses the icon's middle row somewhere in the error colour.
    const QImage hang = hangUp->grab().toImage();
    bool found = false;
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
    label.setText(word.repeated(c.words).trimmed());
    label.setMaxLines(c.maxLines);
    const QStringList lines = label.linesAt(width);
    if (c.lines > 0) EXPECT_EQ(lines.size(), c.lines);
    else EXPECT_GT(lines.size(), 3);
    EXPECT_EQ(lines.last().endsWith(QChar(0x2026)), c.cut) << lines.last().toStdString();
    for (const QString& line : lines) EXPECT_LE(label.fontMetrics().horizontalAdvance(line), width);
    EXPECT_EQ(label.heightForWidth(width), static_cast<int>(lines.size()) * label.fontMetrics().lineSpacing());
  }
  // A line break starts a line; a paragraph cut short ends with an ellipsis.
  label.setMaxLines(2);
  label.setText(QStringLiteral("Karşı tarafın onayı bekleniyor\nAyşe\nüçüncü"));
  EXPECT_EQ(label.linesAt(400), (QStringList{QStringLiteral("Karşı tarafın onayı bekleniyor"), QStringLiteral("Ayşe…")}));
  label.setMaxLines(0);
  EXPECT_EQ(label.linesAt(400).size(), 3);
}

}  // namespace
}  // namespace kelo
