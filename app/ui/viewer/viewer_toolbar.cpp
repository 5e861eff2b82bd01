/*
 * Builds the remote viewer's top bar: a back button, a one-line title, a link-quality dot, a
 * right-anchored scrollable strip of icon buttons and a red hang-up button. The toolbar keeps no
 * session state; the View callback supplies it, once in the constructor through sync() and again
 * each time a menu opens, so a menu shows the state of that moment. Plain buttons re-emit as
 * toolbar signals, and four buttons open popup menus built by newMenu(), which first closes any
 * open one so that only one is up. Each menu entry emits a signal carrying its value, index, mode
 * or colour.
 */
#include "app/ui/viewer/viewer_toolbar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWidgetAction>

#include "app/ui/kelo_theme.h"
#include "app/ui/viewer/status_chips.h"
#include "app/ui/viewer/viewer_keys.h"
#include "app/ui/widgets/accessible_roles.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/icon_label.h"
#include "app/ui/widgets/material_icons.h"
#include "app/ui/widgets/strip_scroll_area.h"
#include "app/ui/widgets/type_scale.h"

namespace kelo {

namespace {

const QColor kMicOnGreen(0x34, 0xC7, 0x59);

// QColor::name() drops the alpha channel, so the translucent hover and disabled colours are
// written out as rgba() for the style sheet.
QString rgbaOf(const QColor& c) {
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Material's menu: a raised surface with 48 px rows; `top` and `bottom` pad
// an entry's line to that height.
QString menuStyle(const ColorScheme& c, int top, int bottom) {
  // The five-argument arg() fills %1 to %5, then the two single arg() calls fill the lowest
  // remaining placeholders, %6 and %7, with the top and bottom item padding.
  return QStringLiteral(
             "QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; padding: 8px 0; }"
             "QMenu::item { padding: %6px 28px %7px 16px; background: transparent; }"
             "QMenu::item:selected { background: %4; }"
             "QMenu::item:disabled { color: %5; }"
             "QMenu::separator { height: 1px; background: %3; margin: 8px 0; }"
             "QMenu::indicator { width: 18px; height: 18px; padding-left: 12px; }"
             "QMenu::icon { padding-left: 12px; }")
      .arg(c.surfaceContainer.name(), c.onSurface.name(), c.outlineVariant.name(),
           rgbaOf(withAlpha(c.onSurface, 0.08)), rgbaOf(withAlpha(c.onSurface, 0.38)))
      .arg(top)
      .arg(bottom);
}

// Pads a menu's one-line entries to 48 px: the style's own measure of a line
// (font, indicator, icon) decides how much padding that takes.
void fitMenuRows(QMenu* menu) {
  // Styles the menu with zero padding first and polishes it, so that actionGeometry() reports the
  // bare line height the style gives an entry.
  const ColorScheme& c = KeloTheme::current().colors();
  menu->setStyleSheet(menuStyle(c, 0, 0));
  menu->ensurePolished();
  int line = 0;
  // Separators and widget rows are skipped; a widget row such as QualityRow sets its own height.
  for (QAction* a : menu->actions())
    if (!a->isSeparator() && !qobject_cast<QWidgetAction*>(a)) line = std::max(line, menu->actionGeometry(a).height());
  // No measurable entry, or a line already as tall as a row, leaves the zero padding in place.
  if (line == 0 || line >= ViewerToolbar::kMenuRowHeight) return;
  // Odd remainders go to the bottom: with a row height of 48 and a 21 px line, top is 13 and
  // bottom 14; with 20 px, both are 14.
  const int top = (ViewerToolbar::kMenuRowHeight - line) / 2;
  menu->setStyleSheet(menuStyle(c, top, ViewerToolbar::kMenuRowHeight - line - top));
}

// A filled circle in a colour, the pen menu's swatch.
QIcon swatch(int rgb) {
  // 36 device pixels at ratio 2 give an 18 px logical icon, and the circle is drawn in those
  // logical units.
  QPixmap pm(36, 36);
  pm.setDevicePixelRatio(2);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 0, 0, 60), 1));
  // The 0xRRGGBB value is made opaque by setting the alpha byte; the faint dark outline gives
  // every swatch, the white one included, an edge against the menu.
  p.setBrush(QColor(QRgb(0xFF000000u | unsigned(rgb))));
  p.drawEllipse(QRectF(2, 2, 14, 14));
  return QIcon(pm);
}

// One preset of the quality menu: a check mark while it is the current one,
// the title and, under it, the subtitle.
class QualityRow : public QWidget {
 public:
  // Mouse tracking and hover let the row repaint its highlight as the pointer moves; the
  // accessible name and description carry the painted text, which a screen reader cannot read from
  // the pixels.
  QualityRow(QWidgetAction* action, QMenu* menu, QualityMode mode, bool checked)
      : action_(action), menu_(menu), mode_(mode), checked_(checked) {
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setMinimumSize(260, 56);
    setAccessibleName(mode.title());
    setAccessibleDescription(mode.subtitle());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorScheme& c = KeloTheme::current().colors();
    QPainter p(this);
    // Highlighted whenever the menu's active action is this row, so keyboard movement and hover
    // show the same highlight.
    if (menu_->activeAction() == action_) p.fillRect(rect(), withAlpha(c.onSurface, 0.08));
    // The check sits in a 24 px column starting at x 12; the text starts at 48, clear of it
    // whether or not the row is checked.
    if (checked_) paintIcon(p, QRectF(12, 0, 24, height()), QStringLiteral("check"), 20, c.primary);
    const QRect text = rect().adjusted(48, 8, -24, -8);
    p.setPen(c.onSurface);
    p.setFont(textFont(TextStyle::bodyLarge));
    p.drawText(text, Qt::AlignLeft | Qt::AlignTop, mode_.title());
    p.setPen(c.onSurfaceVariant);
    p.setFont(textFont(TextStyle::bodySmall));
    p.drawText(text, Qt::AlignLeft | Qt::AlignBottom, mode_.subtitle());
  }
  void mouseMoveEvent(QMouseEvent*) override {
    // Hovering makes this row the menu's active action, so the keyboard continues from where the
    // pointer is.
    if (menu_->activeAction() != action_) menu_->setActiveAction(action_);
    update();
  }
  void leaveEvent(QEvent*) override { update(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Only a left-button release chooses the preset; the menu is closed explicitly after
    // triggering.
    if (e->button() != Qt::LeftButton) return;
    action_->trigger();
    menu_->close();
  }

 private:
  QWidgetAction* action_;
  QMenu* menu_;
  QualityMode mode_;
  bool checked_;
};

}  // namespace

// The link-quality dot: a small circle in the colour of the round trip and the
// round trip in milliseconds.
class ViewerToolbar::QualityDot : public QWidget {
 public:
  // setRtt(0) fills the label, tooltip and accessible name before the first sync() sets a real
  // round trip.
  explicit QualityDot(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setRtt(0);
  }
  void setRtt(double rtt) {
    // The label decides the width, so updateGeometry() asks the layout to use the new size hint.
    rtt_ = rtt;
    label_ = qualityLabel(rtt);
    setToolTip(QStringLiteral("Gecikme ") + label_);
    setAccessibleName(toolTip());
    updateGeometry();
    update();
  }
  QSize sizeHint() const override {
    // A 10 px dot, a 6 px gap, the label and 4 px of slack, 24 px high; paintEvent draws the text
    // from x 16, just past the dot and gap.
    return {10 + 6 + QFontMetrics(textFont(TextStyle::labelSmall)).horizontalAdvance(label_) + 4, 24};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorScheme& c = KeloTheme::current().colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(qualityColor(rtt_, c));
    p.drawEllipse(QRectF(0, height() / 2.0 - 5, 10, 10));
    p.setPen(c.onSurfaceVariant);
    p.setFont(textFont(TextStyle::labelSmall));
    p.drawText(rect().adjusted(16, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, label_);
  }

 private:
  double rtt_ = 0;
  QString label_;
};

// The order pairs with kNames in openPenMenu, which names entry i by kNames[i], so both lists must
// keep the same length.
const QList<int>& ViewerToolbar::penColors() {
  static const QList<int> colours{0xFF3B30, 0xFFCC00, 0x34C759, 0x0A84FF, 0xFFFFFF};
  return colours;
}

// The row, left to right: back, title, quality dot, the scrolling button strip with stretch 1, and
// hang-up outside the strip so it always stays in view.
ViewerToolbar::ViewerToolbar(std::function<View()> view, QWidget* parent) : QWidget(parent), view_(std::move(view)) {
  setObjectName(QStringLiteral("ViewerToolbar"));
  setFixedHeight(kHeight);
  setAutoFillBackground(false);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 0, 4, 0);
  row->setSpacing(4);

  back_ = new IconButton(QStringLiteral("arrow_back"), QStringLiteral("Geri"));
  // Back and hang-up both emit closeRequested.
  connect(back_, &QAbstractButton::clicked, this, &ViewerToolbar::closeRequested);
  row->addWidget(back_);

  title_ = new ClampedLabel();
  title_->setMaxLines(1);
  title_->setFont(textFont(TextStyle::titleSmall));
  title_->setColor(&ColorScheme::onSurface);
  title_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  row->addSpacing(8);
  row->addWidget(title_, 0, Qt::AlignVCenter);
  row->addSpacing(8);

  dot_ = new QualityDot(this);
  row->addWidget(dot_, 0, Qt::AlignVCenter);

  // The row shows its right end first; on a narrow window the leftmost
  // controls go out of view, and the row stays where the user scrolls it.
  scroll_ = new StripScrollArea();
  scroll_->setAnchoredRight(true);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  controls_ = new QWidget();
  controls_->setAutoFillBackground(false);
  auto* buttons = new QHBoxLayout(controls_);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(2);
  // The leading stretch pushes the buttons to the strip's right end whenever there is room to
  // spare.
  buttons->addStretch(1);
  // Tooltips are UTF-8 literals with Turkish letters, hence fromUtf8; icon names are plain ASCII.
  const auto add = [&](const char* icon, const char* tooltip) {
    auto* b = new IconButton(QString::fromLatin1(icon), QString::fromUtf8(tooltip));
    buttons->addWidget(b);
    return b;
  };
  screen_ = add("monitor", "Ekran seç");
  quality_ = add("speed", "Görüntü modu");
  fullScreen_ = add("fullscreen", "Tam ekran (F11)");
  mic_ = add("mic_off", "Sesli konuş (mikrofon)");
  draw_ = add("edit", "Ekrana çiz (karşı taraf görür)");
  pen_ = add("circle", "Kalem rengi");
  sendFile_ = add("upload_file", "Dosya gönder");
  clipboard_ = add("content_paste_go", "Panoyu gönder");
  chat_ = add("chat_bubble_outline", "Sohbet");
  overflow_ = add("more_vert", "Kısayollar");
  scroll_->setWidget(controls_);
  row->addWidget(scroll_, 1);

  hangUp_ = new IconButton(QStringLiteral("call_end"), QStringLiteral("Bağlantıyı kes"));
  hangUp_->setContentColor(&ColorScheme::error);
  row->addWidget(hangUp_);

  connect(hangUp_, &QAbstractButton::clicked, this, &ViewerToolbar::closeRequested);
  connect(screen_, &QAbstractButton::clicked, this, &ViewerToolbar::openScreenMenu);
  connect(quality_, &QAbstractButton::clicked, this, &ViewerToolbar::openQualityMenu);
  connect(fullScreen_, &QAbstractButton::clicked, this, &ViewerToolbar::fullScreenRequested);
  connect(mic_, &QAbstractButton::clicked, this, &ViewerToolbar::micToggled);
  connect(draw_, &QAbstractButton::clicked, this, &ViewerToolbar::drawToggled);
  connect(pen_, &QAbstractButton::clicked, this, &ViewerToolbar::openPenMenu);
  connect(sendFile_, &QAbstractButton::clicked, this, &ViewerToolbar::sendFileRequested);
  connect(clipboard_, &QAbstractButton::clicked, this, &ViewerToolbar::clipboardRequested);
  connect(chat_, &QAbstractButton::clicked, this, &ViewerToolbar::chatRequested);
  connect(overflow_, &QAbstractButton::clicked, this, &ViewerToolbar::openOverflowMenu);
  for (QAbstractButton* opensMenu : {screen_, quality_, pen_, overflow_}) exposeMenusOf(opensMenu);

  // Without a view callback, the toolbar starts from a default View.
  sync(view_ ? view_() : View{});
}

QWidget* ViewerToolbar::qualityDot() const { return dot_; }

// Applies a View to every control; safe to call repeatedly, since each call sets every property
// afresh rather than toggling it.
void ViewerToolbar::sync(const View& v) {
  back_->setVisible(v.backButton);
  title_->setText(v.title);
  updateTitleWidth();
  dot_->setVisible(v.connected);
  if (v.connected) dot_->setRtt(v.rttMs);
  // While not connected the row's room stays, empty: the title at the left, hang-up at the right.
  controls_->setVisible(v.connected);

  // The screen picker is only worth showing when the host has more than one screen.
  screen_->setVisible(v.screens.size() > 1);
  mic_->setIconName(v.micOn ? QStringLiteral("mic") : QStringLiteral("mic_off"));
  // The microphone turns green while on and falls back to the button's own colour while off.
  mic_->setContentColor(v.micOn ? std::optional<ThemeColor>(kMicOnGreen) : std::nullopt);
  mic_->setToolTip(v.micOn ? QStringLiteral("Mikrofonu kapat") : QStringLiteral("Sesli konuş (mikrofon)"));
  // The pen colour is 0xRRGGBB; the alpha byte is added to make it opaque.
  const QColor pen(QRgb(0xFF000000u | unsigned(v.penColor)));
  draw_->setToolTip(v.drawMode ? QStringLiteral("Çizimi bitir (kontrole dön)")
                               : QStringLiteral("Ekrana çiz (karşı taraf görür)"));
  draw_->setStyle(v.drawMode ? Button::Style::tonal : Button::Style::text);
  draw_->setContentColor(v.drawMode ? std::optional<ThemeColor>(pen) : std::nullopt);
  // A click toggles a checkable button by itself; setting checked from the View here keeps it
  // matching the real draw mode.
  draw_->setCheckable(true);
  draw_->setChecked(v.drawMode);
  pen_->setVisible(v.drawMode);
  pen_->setContentColor(pen);
  chat_->setBadgeCount(v.unread);
  // Disconnecting also hides the strip, so a menu still open for it is closed.
  if (!v.connected) closeMenu();
}

void ViewerToolbar::closeMenu() {
  if (menu_) menu_->close();
}

// Lists the strip's buttons left to right that are currently shown; empty while the strip is
// hidden. isVisibleTo(this) judges visibility relative to the toolbar, so this works even before
// the toolbar is on screen.
QList<QWidget*> ViewerToolbar::visibleControls() const {
  QList<QWidget*> out;
  if (!controls_->isVisibleTo(this)) return out;
  for (QWidget* w : {static_cast<QWidget*>(screen_), static_cast<QWidget*>(quality_),
                     static_cast<QWidget*>(fullScreen_), static_cast<QWidget*>(mic_), static_cast<QWidget*>(draw_),
                     static_cast<QWidget*>(pen_), static_cast<QWidget*>(sendFile_),
                     static_cast<QWidget*>(clipboard_), static_cast<QWidget*>(chat_),
                     static_cast<QWidget*>(overflow_)})
    if (w->isVisibleTo(this)) out << w;
  return out;
}

void ViewerToolbar::updateTitleWidth() {
  const QWidget* w = window();
  // The title's cap follows the window's width, not the toolbar's, and is refreshed on every
  // resize and title change.
  const bool wide = w && w->width() >= kWideWindow;
  title_->setMaximumWidth(wide ? kWideTitleWidth : kNarrowTitleWidth);
}

void ViewerToolbar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateTitleWidth();
}

void ViewerToolbar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), KeloTheme::current().colors().surface);
}

QMenu* ViewerToolbar::newMenu(QWidget* under) {
  // Closing the previous menu also deletes it through WA_DeleteOnClose, so each menu lives only
  // while it is open.
  if (menu_) menu_->close();
  // A child of its button: there a screen reader finds it while it is open.
  auto* menu = new QMenu(under);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // An entry chosen without the pointer (a screen reader presses it) closes the menu as a click does.
  connect(menu, &QMenu::triggered, menu, &QMenu::close);
  // Starting padding of 14 on both sides; popUp() replaces it with the measured padding from
  // fitMenuRows().
  menu->setStyleSheet(menuStyle(KeloTheme::current().colors(), 14, 14));
  menu->setAccessibleName(under->accessibleName());
  // menuClosed lets the owner act once any menu hides, whether an entry was chosen or it was
  // dismissed.
  connect(menu, &QMenu::aboutToHide, this, &ViewerToolbar::menuClosed);
  menu_ = menu;
  return menu;
}

void ViewerToolbar::popUp(QMenu* menu, QWidget* under) {
  fitMenuRows(menu);
  // Opens at the button's bottom-left corner, mapped to global coordinates.
  menu->popup(under->mapToGlobal(QPoint(0, under->height())));
}

void ViewerToolbar::openScreenMenu() {
  const View v = view_();
  QMenu* menu = newMenu(screen_);
  for (const ScreenInfo& s : v.screens) {
    // Screens are shown from 1: index 0 reads "Ekran 1". The entry matching v.screenIndex is
    // checked.
    QAction* a = menu->addAction(QStringLiteral("Ekran %1  %2").arg(s.index + 1).arg(s.name));
    a->setCheckable(true);
    a->setChecked(s.index == v.screenIndex);
    const int index = s.index;
    connect(a, &QAction::triggered, this, [this, index] { Q_EMIT screenChosen(index); });
  }
  popUp(menu, screen_);
}

void ViewerToolbar::openQualityMenu() {
  const View v = view_();
  QMenu* menu = newMenu(quality_);
  for (QualityMode mode : QualityMode::values()) {
    // Each QWidgetAction still gets text and a checked state, so that the menu's action list
    // describes the presets alongside the painted rows.
    auto* a = new QWidgetAction(menu);
    a->setText(mode.title());
    a->setCheckable(true);
    a->setChecked(mode == v.quality);
    auto* row = new QualityRow(a, menu, mode, mode == v.quality);
    a->setDefaultWidget(row);
    // Every row repaints whenever any entry is hovered, so the row that lost the highlight clears
    // it too.
    connect(menu, &QMenu::hovered, row, [row] { row->update(); });
    connect(a, &QAction::triggered, this, [this, mode] { Q_EMIT qualityChosen(mode); });
    menu->addAction(a);
  }
  popUp(menu, quality_);
}

void ViewerToolbar::openPenMenu() {
  QMenu* menu = newMenu(pen_);
  static const char* const kNames[] = {"Kırmızı", "Sarı", "Yeşil", "Mavi", "Beyaz"};
  for (int i = 0; i < penColors().size(); ++i) {
    const int rgb = penColors()[i];
    QAction* a = menu->addAction(swatch(rgb), QString::fromUtf8(kNames[i]));
    connect(a, &QAction::triggered, this, [this, rgb] { Q_EMIT penColorChosen(rgb); });
  }
  // Clearing the drawings comes after the colour swatches, with a themed icon instead of a swatch.
  QAction* clear = menu->addAction(MaterialIcons::icon(QStringLiteral("delete_sweep"),
                                                       KeloTheme::current().colors().onSurfaceVariant, 18),
                                   QStringLiteral("Çizimleri sil"));
  connect(clear, &QAction::triggered, this, &ViewerToolbar::clearDrawingRequested);
  popUp(menu, pen_);
}

void ViewerToolbar::openOverflowMenu() {
  const View v = view_();
  QMenu* menu = newMenu(overflow_);
  // A nullopt checked value makes a plain entry; the value string is stored on the action and
  // emitted through overflowChosen.
  const auto entry = [&](const QString& value, const QString& label, std::optional<bool> checked, bool enabled) {
    QAction* a = menu->addAction(label);
    a->setData(value);
    if (checked) {
      a->setCheckable(true);
      a->setChecked(*checked);
    }
    a->setEnabled(enabled);
    connect(a, &QAction::triggered, this, [this, value] { Q_EMIT overflowChosen(value); });
  };
  entry(QStringLiteral("stats"), QStringLiteral("Bağlantı bilgisi"), v.showStats, true);
  entry(QStringLiteral("keys"), QStringLiteral("Akıllı kısayol (⌘ ↔ Ctrl)"), v.smartKeys, true);
  entry(QStringLiteral("hide"), QStringLiteral("Araç çubuğunu gizle (sağ üst köşe ile geri gelir)"), std::nullopt, true);
  // Privacy mode and restart are disabled unless the session is elevated, and their label then
  // says a trusted device is required.
  entry(QStringLiteral("privacy"),
        v.elevated ? QStringLiteral("Gizlilik modu (karşı ekranı karart)")
                   : QStringLiteral("Gizlilik modu (güvenilir cihaz gerekir)"),
        v.privacy, v.elevated);
  entry(QStringLiteral("restart"),
        v.elevated ? QStringLiteral("Bilgisayarı yeniden başlat") : QStringLiteral("Yeniden başlat (güvenilir cihaz gerekir)"),
        std::nullopt, v.elevated);
  menu->addSeparator();
  // After the separator come the key combinations ViewerKeys offers, each emitting its value like
  // the entries above.
  for (const ViewerKeys::KeyCombo& combo : ViewerKeys::keyMenu()) entry(combo.value, combo.label, std::nullopt, true);
  popUp(menu, overflow_);
}

}  // namespace kelo
