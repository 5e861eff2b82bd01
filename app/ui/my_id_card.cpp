/*
 * Builds and keeps current the home page's card for this computer's ID. The constructor lays out
 * the ID, a status line with a coloured dot, a wrapping row of buttons and a QR code, then wires
 * each button to a copy action or to a task on the running peer session. refresh() reads the
 * HostSession afresh each time and sets every label, icon and visibility from it. Through
 * watchChat() it also reruns whenever the running peer's chat log changes. Button actions hand
 * their task to spawn() together with a short label, copies report through the page's notices, and
 * colours come from the current KeloTheme when painting.
 */
#include "app/ui/my_id_card.h"

#include <cmath>

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/core/signalling/kelo_config.h"
#include "app/core/files/outgoing_files.h"
#include "app/ui/host_chat.h"
#include "app/ui/send_item.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/flow_layout.h"
#include "app/ui/widgets/notices.h"
#include "app/ui/widgets/qr_view.h"
#include "app/ui/widgets/type_scale.h"
#include "base/async.h"

namespace kelo {

namespace {

// Corner radius of the card's rounded outline, in pixels.
constexpr int kRadius = 16;
// Side of the status dot's square, so the painted circle is 8 px across.
constexpr int kDotSize = 8;

}  // namespace

// Each of the four states has its colour; a value outside the enumerators falls through the switch
// to the outline colour.
QColor MyIdCard::statusColor(HostState state, const ColorScheme& c) {
  switch (state) {
    case HostState::offline: return c.error;
    case HostState::connecting: return c.outline;
    case HostState::ready: return okGreen(c);
    case HostState::inSession: return c.primary;
  }
  return c.outline;
}

// The small filled circle in front of the status text.
class MyIdCard::StatusDot : public QWidget {
 public:
  // The fixed size keeps the dot from stretching with the status row, and the ellipse fills
  // exactly this square.
  explicit StatusDot(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(kDotSize, kDotSize); }
  HostState state() const { return state_; }
  // Repainting through update() is what makes the dot's colour follow the new state.
  void setState(HostState state) {
    state_ = state;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The colour is looked up from the current theme at paint time, so a theme change shows on the
    // next repaint without a new setState().
    p.setBrush(statusColor(state_, KeloTheme::current().colors()));
    p.drawEllipse(QRectF(rect()));
  }

 private:
  HostState state_ = HostState::offline;
};

// The child widgets are created without a parent; they become children of this card once the
// layouts below are installed on it.
MyIdCard::MyIdCard(HostSession* session, QWidget* parent)
    : QWidget(parent),
      session_(session),
      id_(new QLabel()),
      dot_(new StatusDot()),
      status_(new ClampedLabel()),
      copyId_(new Button(Button::Style::outlined, QStringLiteral("ID kopyala"), QStringLiteral("content_copy"))),
      copyLink_(new Button(Button::Style::outlined, QStringLiteral("Bağlantı linki"), QStringLiteral("link"))),
      mic_(new Button(Button::Style::outlined, QStringLiteral("Sesli konuş"), QStringLiteral("mic_off_outlined"))),
      chat_(new Button(Button::Style::outlined, QStringLiteral("Sohbet"), QStringLiteral("chat_bubble_outline"))),
      sendFiles_(new Button(Button::Style::outlined, QStringLiteral("Dosya gönder"), QStringLiteral("upload_file"))),
      privacy_(new Button(Button::Style::outlined, QStringLiteral("Gizlilik modu"), QStringLiteral("visibility_outlined"))),
      end_(new Button(Button::Style::tonal, QStringLiteral("Oturumu bitir"), QStringLiteral("stop_circle_outlined"))),
      qr_(new QrView()) {
  setObjectName(QStringLiteral("MyIdCard"));
  // Its height follows its width: the row of buttons wraps.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

  auto* heading = new ClampedLabel(QStringLiteral("Bu bilgisayarın ID'si"));
  heading->setFont(textFont(TextStyle::labelLarge));
  heading->setColor(&ColorScheme::onPrimaryContainer);

  // The digits of the default font are tabular, so the groups line up as the ID
  // changes. The mouse selects it; from the keyboard "ID kopyala" copies it.
  id_->setObjectName(QStringLiteral("MyId"));
  id_->setFont(textFont(TextStyle::headlineLarge));
  id_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  id_->setCursor(Qt::IBeamCursor);

  status_->setFont(textFont(TextStyle::bodySmall));
  status_->setColor(&ColorScheme::onPrimaryContainer);
  // The dot keeps its own width and is centred vertically, while the label takes the rest of the
  // row through stretch 1.
  auto* statusRow = new QHBoxLayout();
  statusRow->setSpacing(8);
  statusRow->addWidget(dot_, 0, Qt::AlignVCenter);
  statusRow->addWidget(status_, 1);

  // One row of buttons that wraps: the two ways to share, then the session's controls.
  auto* buttons = new QWidget();
  auto* flow = new FlowLayout(buttons);
  flow->setContentsMargins(0, 0, 0, 0);
  // The order of adding is the order in which the buttons wrap.
  for (Button* b : {copyId_, copyLink_, mic_, chat_, sendFiles_, privacy_, end_}) flow->addWidget(b);

  auto* column = new QVBoxLayout();
  column->setSpacing(4);
  column->addWidget(heading);
  column->addWidget(id_);
  column->addLayout(statusRow);
  column->addSpacing(12);
  column->addWidget(buttons);

  qr_->setToolTip(QStringLiteral("Telefonun kamerasıyla okut, tarayıcıdan bağlan"));

  // The outer row is kept so setStacked() can turn it from left-to-right into top-to-bottom.
  auto* row = new QHBoxLayout(this);
  row_ = row;
  row->setContentsMargins(24, 20, 20, 20);
  row->setSpacing(16);
  row->addLayout(column, 1);
  // Stretch 0 and top alignment keep the QR code at its own size while the column grows taller.
  row->addWidget(qr_, 0, Qt::AlignTop);

  connect(copyId_, &QAbstractButton::clicked, this, &MyIdCard::copyId);
  connect(copyLink_, &QAbstractButton::clicked, this, &MyIdCard::copyLink);
  // The peer is looked up at click time, since the session may have ended since the button was
  // shown; without one the click does nothing.
  connect(mic_, &QAbstractButton::clicked, this, [this] {
    if (HostPeerSession* peer = runningPeer()) spawn(peer->toggleMic(), QStringLiteral("microphone"));
  });
  connect(chat_, &QAbstractButton::clicked, this, [this] { openHostChat(this, session_); });
  connect(sendFiles_, &QAbstractButton::clicked, this, [this] { spawn(sendFiles(), QStringLiteral("sending files")); });
  connect(privacy_, &QAbstractButton::clicked, this, [this] {
    if (HostPeerSession* peer = runningPeer()) spawn(peer->setPrivacy(!peer->privacy()), QStringLiteral("privacy switch"));
  });
  connect(end_, &QAbstractButton::clicked, this, [this] {
    if (session_) spawn(session_->stopSession(), QStringLiteral("ending the session"));
  });

  // The ID's palette is set first; setSession() then runs refresh(), which fills in every label
  // and visibility.
  applyColors();
  setSession(session);
}

void MyIdCard::setStacked(bool stacked) {
  // Returning on an unchanged value avoids a needless relayout.
  if (stacked == stacked_) return;
  stacked_ = stacked;
  row_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  // When stacked, the QR code sits at the left under the column rather than centred.
  row_->setAlignment(qr_, stacked ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignTop);
  // The size hint changes with the direction, so the parent layout is told to recompute.
  updateGeometry();
}

void MyIdCard::setSession(HostSession* session) {
  session_ = session;
  refresh();
}

// refresh() calls this on every run; the early return keeps the same chat from collecting one
// connection per call.
void MyIdCard::watchChat(ChatLog* chat) {
  if (chat == watchedChat_) return;
  // On the first call chatWatch_ holds no connection, and disconnecting it does nothing.
  disconnect(chatWatch_);
  watchedChat_ = chat;
  // The chat log tells of its own changes (a message, the chat read), which the
  // session does not: the badge follows the running session's.
  if (chat) chatWatch_ = connect(chat, &ChatLog::changed, this, &MyIdCard::refresh);
}

// For example got 512 of size 2048 gives 25, got 1 of 3 gives 33, and got 1 of 8 gives 12.5, which
// lround makes 13; a done or failed transfer gives none.
std::optional<int> MyIdCard::sendingPercent(const std::optional<FileProgress>& outgoing) {
  if (!outgoing || outgoing->done || outgoing->failed()) return std::nullopt;
  if (outgoing->size <= 0) return 0;
  return static_cast<int>(std::lround(100.0 * static_cast<double>(outgoing->got) / static_cast<double>(outgoing->size)));
}

// The ID is appended as it is passed, so callers give the session's raw ID, not the grouped form.
QString MyIdCard::webLink(const QString& id) { return KeloConfig::webAppUrl().toString() + QStringLiteral("?id=") + id; }

QString MyIdCard::statusText(const HostSession& session) {
  switch (session.state()) {
    // An offline session shows its last error when it has one.
    case HostState::offline: return session.lastError().value_or(QStringLiteral("Çevrimdışı"));
    case HostState::connecting: return QStringLiteral("Bağlanıyor…");
    case HostState::ready: return QStringLiteral("Bağlantıya hazır");
    // With no peer name the text is only " bağlı".
    case HostState::inSession: return session.peerName().value_or(QString()) + QStringLiteral(" bağlı");
  }
  return {};
}

// Every field is set from scratch on each call, so it may run any number of times. With no session
// the card shows dashes, an offline dot and "Çevrimdışı", and hides every button and the QR code.
void MyIdCard::refresh() {
  const HostSession* s = session_.data();
  const std::optional<QString> id = s ? s->id() : std::nullopt;
  id_->setText(id ? formatId(*id) : QStringLiteral("— — —"));
  const HostState state = s ? s->state() : HostState::offline;
  dot_->setState(state);
  status_->setText(s ? statusText(*s) : QStringLiteral("Çevrimdışı"));

  // The ways to share follow the ID: without one they hide and the QR code's text is cleared.
  copyId_->setVisible(id.has_value());
  copyLink_->setVisible(id.has_value());
  qr_->setVisible(id.has_value());
  qr_->setText(id ? webLink(*id) : QString());

  // The controls belong to the viewer's session, and go the moment it ends.
  HostPeerSession* peer = state == HostState::inSession ? runningPeer() : nullptr;
  watchChat(peer ? &peer->chat() : nullptr);
  for (Button* b : {mic_, chat_, sendFiles_, privacy_, end_}) b->setVisible(peer != nullptr);
  if (peer) {
    HostPeerSession& host = *peer;
    if (host.micOn()) {
      mic_->setIconName(QStringLiteral("mic"));
      mic_->setLabel(QStringLiteral("Mikrofon açık"));
    } else {
      mic_->setIconName(QStringLiteral("mic_off_outlined"));
      mic_->setLabel(host.peerMicOn() ? QStringLiteral("Karşı taraf konuşuyor · Cevap ver") : QStringLiteral("Sesli konuş"));
    }
    // The badge counts the running chat's unread messages; the else branch sets it back to 0 so an
    // old count does not stay.
    chat_->setBadgeCount(host.chat().unread());
    const std::optional<int> percent = sendingPercent(host.files().outgoing());
    sendFiles_->setLabel(percent ? QStringLiteral("Gönderiliyor %") + QString::number(*percent) : QStringLiteral("Dosya gönder"));
    // The button is disabled while a percentage shows (e.g. "Gönderiliyor %25"), so no second pick
    // starts during a transfer.
    sendFiles_->setEnabled(!percent);
    privacy_->setIconName(host.privacy() ? QStringLiteral("visibility_off") : QStringLiteral("visibility_outlined"));
    privacy_->setLabel(host.privacy() ? QStringLiteral("Gizlilik açık") : QStringLiteral("Gizlilik modu"));
  } else {
    chat_->setBadgeCount(0);
  }
}

QCoro::Task<> MyIdCard::sendFiles() {
  // Both are guarded pointers taken before the picker is awaited: the card or the peer can be
  // destroyed while the dialog is open, and the check after it then sees null.
  QPointer<MyIdCard> self(this);
  QPointer<HostPeerSession> peer = runningPeer();
  const QList<SendItem> items = co_await SendItem::pick(this, QStringLiteral("Karşı tarafa gönder"));
  // The session's queue sends them one after the other, each once the viewer
  // has answered on the last; a failed one leaves its failure in the progress
  // record (which ends the "Gönderiliyor" label) and the next one still goes.
  // They go to the viewer they were picked for, and to no later one.
  if (!self || !peer || peer->ended() || items.isEmpty()) co_return;
  QList<OutgoingFiles::File> files;
  for (const SendItem& item : items) files << OutgoingFiles::File{item.name, item.size, item.open};
  // All picked files go into the queue in one call.
  peer->files().queue().enqueue(std::move(files));
}

// Null when the session is gone or reports no peer.
HostPeerSession* MyIdCard::runningPeer() const { return session_ ? session_->peer() : nullptr; }

void MyIdCard::copyId() {
  // Without a session or an ID there is nothing to copy and no notice shows.
  if (!session_ || !session_->id()) return;
  QGuiApplication::clipboard()->setText(*session_->id());
  notice(QStringLiteral("ID kopyalandı"));
}

void MyIdCard::copyLink() {
  if (!session_ || !session_->id()) return;
  // The link carries the raw ID, the same one the QR code encodes.
  QGuiApplication::clipboard()->setText(webLink(*session_->id()));
  notice(QStringLiteral("Link kopyalandı: tarayıcıda açan bağlanır"));
}

void MyIdCard::notice(const QString& text) { Notices::of(this)->show(text, {.context = this}); }

// Only the ID label takes its colour from a palette; the other labels are given a ColorScheme
// member through setColor().
void MyIdCard::applyColors() {
  QPalette p = id_->palette();
  p.setColor(QPalette::WindowText, KeloTheme::current().colors().onPrimaryContainer);
  id_->setPalette(p);
}

void MyIdCard::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Setting id_'s palette changes only the child's palette, so it does not send this card another
  // PaletteChange.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyColors();
}

void MyIdCard::paintEvent(QPaintEvent*) {
  const ColorScheme& c = KeloTheme::current().colors();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(c.outlineVariant, 1));
  p.setBrush(c.primaryContainer);
  // Insetting by half a pixel puts the 1 px pen on pixel centres so the outline is not clipped; on
  // a 400×200 card it runs from (0.5, 0.5) to (399.5, 199.5).
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

}  // namespace kelo
