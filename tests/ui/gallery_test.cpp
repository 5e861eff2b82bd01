// A small screen built from the shared widgets, drawn in the light and the dark
// theme: the colours come from the theme, every control has a name, and with
// KELO_UI_SNAPSHOT_DIR set the pictures are written there for a person to look at.
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include "app/ui/widgets/bottom_sheet.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/count_badge.h"
#include "app/ui/widgets/dialog.h"
#include "app/ui/widgets/icon_label.h"
#include "app/ui/widgets/notice_bar.h"
#include "app/ui/widgets/notices.h"
#include "app/ui/widgets/qr_view.h"
#include "app/ui/widgets/type_scale.h"
#include "tests/support/qt_printers.h"
#include "tests/ui/widget_fixture.h"

namespace kelo {
namespace {

// Makes a label in one of the type scale's fonts. With no parent, the label is owned by whatever
// layout's widget it is later added to.
QLabel* text(const QString& s, TextStyle style, QWidget* parent = nullptr) {
  auto* l = new QLabel(s, parent);
  l->setFont(textFont(style));
  return l;
}

// The widgets the test probes after building. root carries the dialog and the sheet, chat carries
// the badge that is sampled, and connect is the filled button whose colour is checked.
struct Gallery {
  QWidget* root;
  Button* chat;
  QrView* qr;
  QFrame* card;
  Button* connect;
};

// Builds into the window's existing layout. The static_cast does not check the type, so the caller
// must have given the window a QVBoxLayout first.
Gallery buildGallery(QWidget* window) {
  auto* column = static_cast<QVBoxLayout*>(window->layout());
  auto* root = new QWidget();
  // Inserted at index 0 with stretch 1, so the page comes first in the column and takes its spare
  // height.
  column->insertWidget(0, root, 1);
  auto* page = new QVBoxLayout(root);
  page->setContentsMargins(24, 16, 24, 16);
  page->setSpacing(16);

  auto* header = new QHBoxLayout();
  auto* logo = new QFrame();
  logo->setFixedSize(32, 32);
  // The logo's colour is read from the theme that is current at build time. The theme must
  // therefore be applied before buildGallery, or both shots would carry the same logo colour.
  logo->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(KeloTheme::current().colors().primary.name()));
  (new QHBoxLayout(logo))->setContentsMargins(6, 6, 6, 6);
  // The icon's colour is given as a ColorScheme member rather than a fixed colour.
  logo->layout()->addWidget(new IconLabel(QStringLiteral("bolt"), 20, &ColorScheme::onPrimary));
  header->addWidget(logo);
  header->addWidget(text(QStringLiteral("KeloRemote"), TextStyle::headlineSmall));
  header->addStretch(1);
  header->addWidget(new Button(Button::Style::text, QStringLiteral("Giriş yap"), QStringLiteral("account_circle_outlined")));
  header->addWidget(new IconButton(QStringLiteral("settings_outlined"), QStringLiteral("Ayarlar")));
  page->addLayout(header);

  auto* card = new QFrame();
  card->setProperty("card", true);
  auto* cardRow = new QHBoxLayout(card);
  cardRow->setContentsMargins(20, 16, 20, 16);
  auto* info = new QVBoxLayout();
  info->addWidget(text(QStringLiteral("Bu bilgisayarın ID'si"), TextStyle::labelLarge));
  info->addWidget(text(QStringLiteral("123 456 789"), TextStyle::headlineSmall));
  auto* share = new QHBoxLayout();
  share->addWidget(new Button(Button::Style::outlined, QStringLiteral("ID kopyala"), QStringLiteral("content_copy")));
  share->addWidget(new Button(Button::Style::outlined, QStringLiteral("Bağlantı linki"), QStringLiteral("link")));
  share->addStretch(1);
  info->addLayout(share);
  auto* controls = new QHBoxLayout();
  controls->addWidget(new Button(Button::Style::outlined, QStringLiteral("Sesli konuş"), QStringLiteral("mic_off")));
  auto* chat = new Button(Button::Style::outlined, QStringLiteral("Sohbet"), QStringLiteral("chat_bubble_outline"));
  controls->addWidget(chat);
  // The "%42" is plain label text; no arg() follows. Disabling the button shows how a send in
  // progress is drawn.
  auto* send = new Button(Button::Style::outlined, QStringLiteral("Gönderiliyor %42"), QStringLiteral("upload_file"));
  send->setEnabled(false);
  controls->addWidget(send);
  controls->addWidget(new Button(Button::Style::tonal, QStringLiteral("Oturumu bitir"), QStringLiteral("stop_circle_outlined")));
  controls->addStretch(1);
  info->addLayout(controls);
  cardRow->addLayout(info, 1);
  auto* qr = new QrView(QStringLiteral("https://kelo.example/app/#123456789"));
  qr->setToolTip(QStringLiteral("Telefonun kamerasıyla okut, tarayıcıdan bağlan"));
  cardRow->addWidget(qr, 0, Qt::AlignVCenter);
  page->addWidget(card);

  auto* connectRow = new QHBoxLayout();
  auto* id = new QLineEdit();
  id->setPlaceholderText(QStringLiteral("123 456 789"));
  id->setAccessibleName(QStringLiteral("Bilgisayar ID"));
  connectRow->addWidget(id, 1);
  auto* connect = new Button(Button::Style::filled, QStringLiteral("Bağlan"), QStringLiteral("arrow_forward"));
  connectRow->addWidget(connect);
  page->addLayout(connectRow);
  auto* more = new QHBoxLayout();
  more->addWidget(new Button(Button::Style::text, QStringLiteral("Parola ile bağlan (gözetimsiz erişim)"), QStringLiteral("key")));
  more->addWidget(new Button(Button::Style::text, QStringLiteral("Sadece dosya gönder"), QStringLiteral("send")));
  more->addStretch(1);
  page->addLayout(more);

  auto* toolbar = new QHBoxLayout();
  auto* lan = new IconLabel(QStringLiteral("wifi"), 24, &ColorScheme::tertiary);
  toolbar->addWidget(lan);
  toolbar->addWidget(text(QStringLiteral("Aynı ağdaki bilgisayarlar"), TextStyle::titleMedium));
  toolbar->addStretch(1);
  toolbar->addWidget(new IconButton(QStringLiteral("mic_off_outlined"), QStringLiteral("Sesli konuş (mikrofon)")));
  auto* chatIcon = new IconButton(QStringLiteral("chat_bubble_outline"), QStringLiteral("Sohbet"));
  toolbar->addWidget(chatIcon);
  auto* star = new IconButton(QStringLiteral("star"), QStringLiteral("Favoriden çıkar"));
  star->setCompact(true);
  star->setContentColor(ThemeColor(&ColorScheme::primary));
  toolbar->addWidget(star);
  auto* hangUp = new IconButton(Button::Style::tonal, QStringLiteral("call_end"), QStringLiteral("Bağlantıyı kes"));
  hangUp->setContentColor(ThemeColor(&ColorScheme::error));
  toolbar->addWidget(hangUp);
  page->addLayout(toolbar);
  page->addStretch(1);

  // The window is sized and pending events run before the badge counts are set, so the layout has
  // settled by then.
  window->resize(900, 640);
  QApplication::processEvents();
  chat->setBadgeCount(3);
  chatIcon->setBadgeCount(12);
  return {root, chat, qr, card, connect};
}

// Writes only when KELO_UI_SNAPSHOT_DIR is set. Without it, nothing is written and nothing is
// checked, so the test's outcome is the same either way.
void save(const QImage& image, const QString& name) {
  const QString dir = qEnvironmentVariable("KELO_UI_SNAPSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  EXPECT_TRUE(image.save(QDir(dir).filePath(name)));
}

class GalleryTest : public test::WindowTest {};

TEST_F(GalleryTest, DrawnFromTheThemeInLightAndDark) {
  // Each theme gets a fresh window and a fresh build, so nothing drawn under the light theme
  // carries into the dark pass.
  for (const KeloTheme* theme : {&KeloTheme::light(), &KeloTheme::dark()}) {
    // The file suffix follows the theme's brightness, so the pictures are gallery-light.png,
    // gallery-dark.png and so on.
    const QString look = theme->brightness() == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
    SCOPED_TRACE(look.toStdString());
    // Applied before the window is built, since buildGallery and the widgets take the current
    // theme's colours.
    theme->applyTo(*qApp);
    const ColorScheme& c = theme->colors();
    // A stack window whose layout is made on the next line. That satisfies buildGallery's need for
    // a QVBoxLayout.
    QWidget window;
    new QVBoxLayout(&window);
    Gallery g = buildGallery(&window);
    window.show();
    // The notice has an action and allows up to three lines. Its bar is sampled below and checked
    // for names with the rest of the window.
    Notices* notices = Notices::of(&window);
    notices->show(QStringLiteral("💬 Ayşe: Merhaba, ekranını görebiliyorum. Dosyayı şimdi gönderiyorum."),
                  {.actionLabel = QStringLiteral("Yanıtla"), .action = [] {}, .maxLines = 3});
    QApplication::processEvents();

    QImage shot = window.grab().toImage();
    save(shot, QStringLiteral("gallery-%1.png").arg(look));
    // Pixel (4, 4) lies inside the page's 24/16 margins, where only the background shows, and it
    // must equal the surface colour exactly.
    EXPECT_EQ(shot.pixelColor(4, 4), c.surface);
    // Sampled 8 px in from the connect button's right edge at mid-height, mapped into window
    // coordinates; it must be the filled style's primary colour.
    EXPECT_EQ(shot.pixelColor(g.connect->mapTo(&window, QPoint(g.connect->width() - 8, g.connect->height() / 2))),
              c.primary);
    NoticeBar* bar = notices->bar();
    // 6 px right of and below the top-left of the bar's box must be inverseSurface.
    EXPECT_EQ(shot.pixelColor(bar->mapTo(&window, bar->boxRect().topLeft() + QPoint(6, 6))), c.inverseSurface);
    CountBadge* badge = g.chat->badge();
    // 3 px from the badge's left at half its height must be the error colour. The badge exists
    // because setBadgeCount(3) was called during the build.
    EXPECT_EQ(shot.pixelColor(badge->mapTo(&window, QPoint(3, badge->height() / 2))), c.error);
    test::expectNamedControls(&window);

    // The approval dialog over it.
    QPointer<Dialog> d = Dialog::yesNo(g.root, QStringLiteral("Bağlantı isteği"),
                                       QStringLiteral("\"Ayşe\" bu bilgisayarı görmek ve kontrol etmek istiyor."),
                                       QStringLiteral("Reddet"), QStringLiteral("İzin ver"));
    // The dialog is built over g.root, so the scrim covers the whole screen drawn above.
    d->setIcon(QStringLiteral("screen_share_outlined"));
    auto* warning = new ClampedLabel(QStringLiteral("Tanımadığın biriyse reddet. KeloRemote destek ekibi seni asla aramaz."));
    warning->setFont(textFont(TextStyle::bodySmall));
    warning->setColor(&ColorScheme::onSurfaceVariant);
    d->addContent(warning);
    d->addContent(new QCheckBox(QStringLiteral("Bu cihaza her zaman izin ver")));
    // Not dismissable: only the explicit dismiss() below ends it in this test.
    d->setDismissable(false);
    // The pending answer task is kept and later run to its end with runTask after dismiss().
    auto answer = d->ask();
    QApplication::processEvents();
    shot = window.grab().toImage();
    save(shot, QStringLiteral("dialog-%1.png").arg(look));
    const QRect panel = d->panel()->geometry();
    // 40 px in and 4 px down from the panel's top-left must be surfaceContainerHigh.
    EXPECT_EQ(shot.pixelColor(panel.left() + 40, panel.top() + 4), c.surfaceContainerHigh);
    // Pixel (4, 4) is now under the scrim. It must match blend(surface, scrim, 0.32) channel by
    // channel, within 1 for rounding.
    const QColor scrimmed = shot.pixelColor(4, 4);
    const QColor expected = blend(c.surface, c.scrim, 0.32);
    for (const auto& [got, want] : {std::pair{scrimmed.red(), expected.red()}, std::pair{scrimmed.green(), expected.green()},
                                   std::pair{scrimmed.blue(), expected.blue()}})
      EXPECT_NEAR(got, want, 1);
    // The dialog's own controls are checked for names too: the two actions and the added check
    // box.
    test::expectNamedControls(d);
    d->dismiss();
    // The answer can finish only after the dismiss above; runTask drives it to completion before
    // the sheet part starts.
    test::runTask(std::move(answer));

    // A settings sheet (with the notice gone, so that the whole sheet shows).
    notices->dismissCurrent();
    // The sheet's content is built standalone and handed to the BottomSheet, which parents it.
    auto* content = new QWidget();
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(24, 0, 24, 24);
    rows->addWidget(text(QStringLiteral("Güvenlik"), TextStyle::titleLarge));
    auto* row = new QHBoxLayout();
    row->addWidget(new IconLabel(QStringLiteral("key_outlined")));
    auto* texts = new QVBoxLayout();
    texts->addWidget(text(QStringLiteral("Gözetimsiz erişim"), TextStyle::titleMedium));
    texts->addWidget(text(QStringLiteral("Kapalı: her bağlantı onay ister"), TextStyle::bodyMedium));
    row->addLayout(texts, 1);
    row->addWidget(new Button(Button::Style::tonal, QStringLiteral("Parola belirle")));
    rows->addLayout(row);
    // Held in a QPointer so that a sheet deleted while it is still in use reads as null instead of
    // dangling.
    QPointer<BottomSheet> sheet = new BottomSheet(g.root, content);
    auto closed = sheet->open();
    // The sheet animates in. It is settled when the panel's bottom row is the window's last row;
    // geometry().bottom() is inclusive, hence height - 1.
    ASSERT_TRUE(test::waitUntil([&] { return sheet->panel()->geometry().bottom() == window.height() - 1; }));
    shot = window.grab().toImage();
    save(shot, QStringLiteral("sheet-%1.png").arg(look));
    const QRect sheetRect = sheet->panel()->geometry();
    // 40 px in and 30 px down from the sheet's top-left must be surfaceContainerLow.
    EXPECT_EQ(shot.pixelColor(sheetRect.left() + 40, sheetRect.top() + 30), c.surfaceContainerLow);
    test::expectNamedControls(sheet);
    sheet->dismiss();
    // The task from open() finishes once the sheet is dismissed; running it here leaves nothing
    // pending for the next theme's pass.
    test::runTask(std::move(closed));
  }
}

}  // namespace
}  // namespace kelo
