/*
 * A card for one recent connection that shows its name and formatted ID, with a wake button when
 * MAC addresses are stored and a favourite toggle. A press held for the platform's press-and-hold
 * interval removes the entry instead of pressing the tile, and so does an unmodified Delete key.
 * Wake, favourite and remove each run as coroutines through spawn, and each checks a QPointer
 * after its await so a deleted tile is never touched. The store operations emit changed when they
 * complete.
 */
#include "app/ui/recent_tile.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleHints>
#include <QTimer>
#include <QVBoxLayout>

#include "app/core/recents/recents_store.h"
#include "app/core/system/system_tools.h"
#include "app/ui/kelo_theme.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/icon_label.h"
#include "app/ui/widgets/modal_layer.h"
#include "app/ui/widgets/notices.h"
#include "app/ui/widgets/type_scale.h"
#include "base/async.h"

namespace kelo {

namespace {
constexpr int kRadius = 12;
}  // namespace

RecentTile::RecentTile(RecentSession recent, QWidget* parent)
    : Pressable(parent), recent_(std::move(recent)), hold_(new QTimer(this)) {
  setObjectName(QStringLiteral("RecentTile"));
  setAccessibleName(recent_.name + QStringLiteral(", ") + formatId(recent_.id));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  setFixedWidth(kWidth);

  auto* top = new QHBoxLayout();
  top->setSpacing(0);
  top->addWidget(new IconLabel(QStringLiteral("desktop_windows_outlined"), 24, &ColorScheme::onSurfaceVariant), 0,
                 Qt::AlignVCenter);
  top->addStretch(1);
  // The wake button exists only when the entry has at least one MAC address, so wake_ stays unset
  // otherwise.
  if (!recent_.macs.isEmpty()) {
    wake_ = new IconButton(QStringLiteral("power_settings_new"), QStringLiteral("Uyandır (Wake-on-LAN, aynı ağda)"));
    wake_->setCompact(true);
    wake_->setIconPixelSize(20);
    connect(wake_, &QAbstractButton::clicked, this, [this] { spawn(wakeComputer(), QStringLiteral("wake-on-LAN")); });
    top->addWidget(wake_);
  }
  // The star's icon and label come from recent_.favorite at construction. toggleFavorite only
  // emits changed and does not restyle this tile.
  favorite_ = recent_.favorite ? new IconButton(QStringLiteral("star"), QStringLiteral("Favoriden çıkar"))
                               : new IconButton(QStringLiteral("star_border"), QStringLiteral("Favorilere ekle"));
  favorite_->setCompact(true);
  if (recent_.favorite) favorite_->setContentColor(&ColorScheme::primary);
  connect(favorite_, &QAbstractButton::clicked, this,
          [this] { spawn(toggleFavorite(), QStringLiteral("favourite switch")); });
  top->addWidget(favorite_);

  auto* name = new ClampedLabel(recent_.name);
  name->setFont(textFont(TextStyle::titleSmall));
  name->setMaxLines(1);
  auto* id = new ClampedLabel(formatId(recent_.id));
  id->setFont(textFont(TextStyle::bodySmall));
  id->setColor(&ColorScheme::onSurfaceVariant);
  // The texts belong to the tile's face: a press on them presses the tile.
  for (QWidget* text : {static_cast<QWidget*>(name), static_cast<QWidget*>(id)})
    text->setAttribute(Qt::WA_TransparentForMouseEvents);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 8, 6, 12);
  column->setSpacing(2);
  column->addLayout(top);
  column->addSpacing(4);
  column->addWidget(name);
  column->addWidget(id);

  hold_->setSingleShot(true);
  // The timer fires once per press, after the system's press-and-hold interval.
  hold_->setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
  connect(hold_, &QTimer::timeout, this, [this] {
    // Held long enough: the press removes the entry instead of connecting.
    held_ = true;
    // Releasing the down state here keeps the later release from counting as a press of the tile.
    setDown(false);
    spawn(remove(), QStringLiteral("removing a recent connection"));
  });
}

// The width is always kWidth, and the height comes from the layout.
QSize RecentTile::sizeHint() const { return {kWidth, layout()->sizeHint().height()}; }

QCoro::Task<> RecentTile::wakeComputer() {
  QPointer<RecentTile> self(this);
  const bool sent = co_await SystemTools::wake(recent_.macs);
  // After the await, the notice is shown only if the tile still exists and its modal layer still
  // shows it.
  if (!self || !ModalLayer::isStillShown(this)) co_return;
  Notices::of(this)->show(sent ? QStringLiteral("Uyandırma sinyali gönderildi. Bilgisayar birkaç saniye içinde açılırsa "
                                                "bağlanabilirsin.")
                               : QStringLiteral("Uyandırma sinyali gönderilemedi"));
}

QCoro::Task<> RecentTile::toggleFavorite() {
  QPointer<RecentTile> self(this);
  co_await RecentsStore::toggleFavorite(recent_.id);
  // changed is emitted only if the tile survived the store call.
  if (self) Q_EMIT changed();
}

QCoro::Task<> RecentTile::remove() {
  QPointer<RecentTile> self(this);
  co_await RecentsStore::remove(recent_.id);
  if (self) Q_EMIT changed();
}

void RecentTile::keyPressEvent(QKeyEvent* event) {
  // Only an unmodified Delete removes the entry, so combinations such as Shift+Delete fall through
  // to Pressable.
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
    spawn(remove(), QStringLiteral("removing a recent connection"));
    return;
  }
  Pressable::keyPressEvent(event);
}

void RecentTile::mousePressEvent(QMouseEvent* event) {
  // Each new press clears any earlier hold.
  held_ = false;
  Pressable::mousePressEvent(event);
  // The hold timer is armed only when the base class accepted the press and set the tile down.
  if (isDown()) hold_->start();
}

void RecentTile::mouseMoveEvent(QMouseEvent* event) {
  // After a hold the press is spent: moving back over the tile must not arm it again.
  if (held_) return;
  Pressable::mouseMoveEvent(event);
  // Dragging off the tile lifts it, which cancels the pending hold.
  if (!isDown()) hold_->stop();
}

void RecentTile::mouseReleaseEvent(QMouseEvent* event) {
  hold_->stop();
  // A release that ends a hold is consumed, so Pressable never sees it and no press fires.
  if (held_) {
    held_ = false;
    event->accept();
    return;
  }
  Pressable::mouseReleaseEvent(event);
}

void RecentTile::paintEvent(QPaintEvent*) {
  const ColorScheme& c = KeloTheme::current().colors();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the 1 px outline on pixel centres, keeping it sharp.
  const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(c.outlineVariant, 1));
  p.setBrush(c.surfaceContainerLow);
  p.drawRoundedRect(shape, kRadius, kRadius);
  // The hover or press state layer is drawn over the fill in onSurface at the opacity Pressable
  // reports, and is skipped at 0.
  if (const double layer = stateLayerOpacity(); layer > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(c.onSurface, layer));
    p.drawRoundedRect(shape, kRadius, kRadius);
  }
  // The 2 px focus ring is inset by 1 px so it stays inside the widget.
  if (hasKeyboardFocus()) {
    p.setPen(QPen(c.secondary, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kRadius, kRadius);
  }
}

}  // namespace kelo
