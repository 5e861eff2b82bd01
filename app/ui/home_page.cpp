#include "app/ui/home_page.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/core/identity/identity.h"
#include "app/platform/input_services.h"
#include "app/platform/platform_info_io.h"
#include "app/core/account/account.h"
#include "app/ui/approval_dialog.h"
#include "app/ui/approval_queue.h"
#include "app/ui/connect_box.h"
#include "app/ui/file_failure_text.h"
#include "app/ui/permission_banner.h"
#include "app/ui/host_chat.h"
#include "app/ui/host_settings_sheet.h"
#include "app/ui/my_id_card.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/check_box.h"
#include "app/ui/widgets/notices.h"
#include "base/async.h"

namespace kelo {

Q_LOGGING_CATEGORY(lcHome, "kelo.ui.home")

namespace {

// The page's content column is at most this wide, centred in the window.
constexpr int kMaxContentWidth = 760;
// Below this width the page stacks what stands side by side (the ID card's QR
// code) and the header's account button shows its icon alone, so that the page
// never has to scroll sideways and the settings stay in view.
constexpr int kNarrowWidth = 480;

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

}  // namespace

HomePage::HomePage(HostSession& host, HostAdmission& admission, Options options, QWidget* parent)
    : QWidget(parent),
      host_(&host),
      admission_(&admission),
      approvals_(new ApprovalQueue(this)),
      lan_(new LanDiscovery(std::move(options.lan), this)),
      accountModel_(options.account ? options.account : &Account::instance()),
      viewerEnv_(std::move(options.viewer)),
      quickSendOptions_(std::move(options.quickSend)),
      deviceName_(platform_info_io::deviceName()),
      input_(options.input ? options.input : &InputServices::channel()) {
  setObjectName(QStringLiteral("HomePage"));
  setAccessibleName(QStringLiteral("KeloRemote"));

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setObjectName(QStringLiteral("HomeScroll"));
  auto* content = new QWidget();
  content->setObjectName(QStringLiteral("HomeContent"));
  auto* columnWidget = new QWidget();
  columnWidget->setMaximumWidth(kMaxContentWidth);
  auto* column = new QVBoxLayout(columnWidget);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  // The column takes the width up to its maximum; the stretches share the rest.
  auto* centring = new QHBoxLayout(content);
  centring->setContentsMargins(16, 16, 16, 24);
  centring->addStretch(1);
  centring->addWidget(columnWidget, 1000);
  centring->addStretch(1);
  scroll->setWidget(content);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->addWidget(scroll);
  buildLayout(column);

  // Start-up, in this order: lifecycle events, the recents, the LAN, hosting.
  lifecycle_ = connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive && host_) spawn(checkPermissions(false), QStringLiteral("permission check"));
  });
  spawn(loadRecents(), QStringLiteral("loading the recents"));
  connect(lan_, &LanDiscovery::changed, this, &HomePage::rebuild);
  spawn(lan_->startListening(), QStringLiteral("LAN listening"));
  observeHost();
}

HomePage::~HomePage() { closePage(); }

void HomePage::observeHost() {
  connect(host_.data(), &HostSession::changed, this, &HomePage::rebuild);
  card_->setSession(host_.data());
  subscriptions_ << connect(admission_.data(), &HostAdmission::question, this, [this](const IncomingRequest& request) {
    ask(request);
  });
  subscriptions_ << connect(admission_.data(), &HostAdmission::admitted, this,
                            [this](const IncomingRequest& request, Admission how) {
                              if (closed_) return;
                              notice(quoted(request.viewerName) + QStringLiteral(" bağlandı (") +
                                     (how == Admission::trustedDevice ? QStringLiteral("güvenilir cihaz")
                                                                      : QStringLiteral("parola ile")) +
                                     QLatin1Char(')'));
                            });
  subscriptions_ << connect(admission_.data(), &HostAdmission::withdrawn, this, &HomePage::onWithdrawn);
  subscriptions_ << connect(host_.data(), &HostSession::receivedFiles, this, &HomePage::onReceivedFile);
  subscriptions_ << connect(host_.data(), &HostSession::receiveFailed, this,
                            [this](const QString& name, ReceiveFailure failure) { notice(receiveFailureText(name, failure)); });
  subscriptions_ << connect(host_.data(), &HostSession::chatIncoming, this, &HomePage::onChat);
  spawn(checkPermissions(true), QStringLiteral("permission check"));
  lan_->announce([host = host_] { return host ? host->id().value_or(QString()) : QString(); }, deviceName_);
  rebuild();
}

void HomePage::closePage() {
  if (closed_) return;
  closed_ = true;
  disconnect(lifecycle_);
  if (window_) window_->removeEventFilter(this);
  for (const QMetaObject::Connection& subscription : std::as_const(subscriptions_)) disconnect(subscription);
  subscriptions_.clear();
  // Requests still waiting for an answer go unanswered, as the session ends.
  approvals_->close();
  // The page stops asking; the host and its admission go on until the run ends.
  if (admission_) admission_->forget();
  if (host_) disconnect(host_.data(), nullptr, this, nullptr);
  if (card_) card_->setSession(nullptr);
  lan_->dispose();
}

ApprovalDialog* HomePage::approvalDialog(const QString& sid) const { return approvals_->dialog(sid); }

QStringList HomePage::openApprovals() const { return approvals_->pending(); }

void HomePage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  watchWindow();
  // The window opens ready for typing the other computer's ID.
  if (!focusedOnce_) {
    focusedOnce_ = true;
    idField()->setFocus(Qt::OtherFocusReason);
  }
}

void HomePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool narrow = width() < kNarrowWidth;
  if (narrow == narrow_) return;
  narrow_ = narrow;
  card_->setStacked(narrow);
  rebuildAccount();
}

void HomePage::watchWindow() {
  if (closed_ || window_ == window()) return;
  if (window_) window_->removeEventFilter(this);
  window_ = window();
  window_->installEventFilter(this);
}

bool HomePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Close) closePage();
  return QWidget::eventFilter(watched, event);
}

void HomePage::rebuild() {
  card_->refresh();
  settings_->setVisible(hostSession() != nullptr);
  const bool bannerShown = permissions_ && PermissionBanner::wanted(*permissions_);
  if (bannerShown) banner_->setStatus(*permissions_);
  banner_->setVisible(bannerShown);
  rebuildLan();
}

void HomePage::notice(const QString& text) { Notices::of(this)->show(text, {.context = this}); }

QCoro::Task<> HomePage::checkPermissions(bool request) {
  QPointer<HomePage> self(this);
  InputServices& input = *input_;
  Outcome<PermissionStatus> status = co_await input.status();
  if (status && request && !(status->accessibility && status->screen)) {
    if (const Outcome<> asked = co_await input.requestOnce(); !asked) {
      qCWarning(lcHome) << "permission request failed:" << asked.reason();
      co_return;
    }
    status = co_await input.status();
  }
  if (!status) {
    qCWarning(lcHome) << "permission check failed:" << status.reason();
    co_return;
  }
  if (!self || self->closed_) co_return;
  permissions_ = *status;
  rebuild();
}

void HomePage::ask(const IncomingRequest& request) {
  if (closed_) return;
  approvals_->add(request, [this](const IncomingRequest& asked, bool allow, bool alwaysAllow) {
    if (!closed_ && admission_)
      spawn(admission_->answer(asked.sid, allow, alwaysAllow), QStringLiteral("approval answer"));
  });
}

void HomePage::onWithdrawn(const QString& sid) { approvals_->withdraw(sid); }

void HomePage::onReceivedFile(const ReceivedFile& file) {
  notice(quoted(file.name) + QStringLiteral(" alındı → ") + file.path);
}

void HomePage::onChat(const QString& text) {
  if (closed_ || !host_) return;
  // Read where it arrives: the chat in view shows it, so nothing is raised
  // over it. A chat under a dialog, or in a window behind others, is not read.
  if (hostChatInView(this, host_.data())) return;
  const QString peer = host_->peerName().value_or(QStringLiteral("Karşı taraf"));
  const QString key = QStringLiteral("chat:") + peer;
  // Lines from the same peer join the notice that is still up; only a new
  // notice brings the window forward.
  const bool fresh = chatNotice_.key != key || (!chatNotice_.raising && !Notices::of(this)->has(key));
  if (fresh) chatNotice_ = ChatNotice{.key = key, .peer = peer};
  ++chatNotice_.lines;
  chatNotice_.last = text;
  if (!fresh) {
    if (!chatNotice_.raising) showChatNotice();
    return;
  }
  chatNotice_.raising = true;
  spawn(raiseChatNotice(), QStringLiteral("incoming chat"));
}

QCoro::Task<> HomePage::raiseChatNotice() {
  QPointer<HomePage> self(this);
  co_await input_->bringToFront();
  if (!self || closed_ || !host_) co_return;
  chatNotice_.raising = false;
  // The chat may have come into view meanwhile.
  if (hostChatInView(this, host_.data())) co_return;
  showChatNotice();
}

void HomePage::showChatNotice() {
  const ChatNotice& c = chatNotice_;
  const QString from = c.lines > 1 ? c.peer + QStringLiteral(" (%1 mesaj)").arg(c.lines) : c.peer;
  // A notice with an action stays until it is used or dismissed; it yields to
  // the notices raised after it (a received file), which show first.
  Notices::of(this)->show(QStringLiteral("💬 ") + from + QStringLiteral(": ") + c.last,
                          {.actionLabel = QStringLiteral("Yanıtla"),
                           .action = [this] {
                             if (hostSession()) openHostChat(this, host_.data());
                           },
                           .maxLines = 3,
                           .key = c.key,
                           .yields = true,
                           .context = this});
}

}  // namespace kelo
