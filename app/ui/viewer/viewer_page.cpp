#include "app/ui/viewer/viewer_page.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/core/protocol/input_msg.h"
#include "app/core/recents/recents_store.h"
#include "app/ui/chat_panel.h"
#include "app/platform/fullscreen_io.h"
#include "app/ui/kelo_theme.h"
#include "app/ui/page_stack.h"
#include "base/signal_or_gone.h"
#include "app/ui/viewer/held_input.h"
#include "app/ui/viewer/lock_panel.h"
#include "app/ui/viewer/pointer_input.h"
#include "app/ui/viewer/reconnect_policy.h"
#include "app/ui/viewer/shortcut_bar.h"
#include "app/ui/viewer/status_view.h"
#include "app/ui/viewer/stroke_buffer.h"
#include "app/ui/viewer/video_surface.h"
#include "app/ui/viewer/viewer_keys.h"
#include "app/ui/viewer/viewer_toolbar.h"
#include "app/ui/widgets/bottom_sheet.h"
#include "app/ui/widgets/dialog.h"
#include "app/ui/widgets/file_picker.h"
#include "app/ui/widgets/modal_layer.h"
#include "app/ui/file_failure_text.h"
#include "app/ui/widgets/notices.h"
#include "base/async.h"


Q_LOGGING_CATEGORY(lcViewerPage, "kelo.ui.viewer")

namespace kelo {

namespace {

const QString kChatNoticePrefix = QStringLiteral("💬 ");

QCoro::Task<QStringList> systemPickFiles(QWidget* parent) {
  return pickFiles(parent, QStringLiteral("Gönderilecek dosya"));
}

// A body that scrolls when the window is smaller than it is, instead of
// holding the whole window at its size; transparent over the page's black.
QScrollArea* scrolling(QWidget* content) {
  auto* scroll = new QScrollArea();
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setAttribute(Qt::WA_TranslucentBackground);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setWidget(content);
  content->setAutoFillBackground(false);
  return scroll;
}

}  // namespace

ViewerPage::ViewerPage(QString id, QString deviceName, std::optional<QString> password,
                       std::optional<QDateTime> bootDeadline, Callbacks callbacks, Environment environment,
                       QWidget* parent)
    : QWidget(parent),
      id_(std::move(id)),
      deviceName_(std::move(deviceName)),
      password_(std::move(password)),
      bootDeadline_(std::move(bootDeadline)),
      callbacks_(std::move(callbacks)),
      env_(std::move(environment)) {
  setObjectName(QStringLiteral("ViewerPage"));
  setAccessibleName(QStringLiteral("Uzak oturum ") + formatId(id_));
  setAcceptDrops(true);
  if (!env_.clock) env_.clock = SessionClock::standard();
  if (!env_.toggleFullScreen) env_.toggleFullScreen = [] { return fullscreen_io::toggle(); };
  if (!env_.pickFiles) env_.pickFiles = systemPickFiles;

  // The session first: everything else shows it.
  session_ = std::make_unique<ViewerSession>(id_, deviceName_, password_, false, env_.session);
  held_ = std::make_unique<HeldInput>([this](const Json& m) { session_->sendInput(m); });
  strokes_ = std::make_unique<StrokeBuffer>(
      StrokeBuffer::Output{
          [this](const control::Draw& d) { session_->sendDraw(d.id, d.points, d.color, d.end); },
          [this] {
            if (surface_) surface_->overlayLayer()->update();
          },
      },
      env_.clock);
  pointer_ = std::make_unique<PointerInput>(
      PointerInput::Output{
          [this](const Json& m) { send(m); },
          [this](double x, double y) { session_->sendMove(x, y); },
          [this] { refresh(); },
      },
      *strokes_);
  ReconnectPolicy::Options reconnection;
  reconnection.bootDeadline = bootDeadline_;
  reconnection.reconnect = [this](std::optional<QDateTime> deadline) { reconnect(std::move(deadline)); };
  reconnection.clock = env_.clock;
  reconnection.now = env_.now;
  policy_ = std::make_unique<ReconnectPolicy>(std::move(reconnection));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  toolbar_ = new ViewerToolbar([this] { return toolbarView(); });
  column->addWidget(toolbar_);

  row_ = new QHBoxLayout();
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(0);
  bodies_ = new QStackedWidget();
  status_ = new StatusView();
  lock_ = new LockPanel();
  surface_ = new VideoSurface(*session_, *held_, *pointer_, *strokes_, env_.touch.value_or(TouchGestures::platformThresholds()),
                              env_.clock);
  bodies_->addWidget(scrolling(status_));
  bodies_->addWidget(scrolling(lock_));
  bodies_->addWidget(surface_);
  row_->addWidget(bodies_, 1);
  column->addLayout(row_, 1);

  shortcutBar_ = new ShortcutBar([this](int key, const QList<int>& mods) { tapKey(key, mods); });
  shortcutBar_->hide();
  column->addWidget(shortcutBar_);

  // Text typed here (an on-screen keyboard) goes to the host as it comes.
  typeField_ = new QLineEdit();
  typeField_->setObjectName(QStringLiteral("TypeField"));
  typeField_->setAccessibleName(QStringLiteral("Uzak bilgisayara yaz"));
  typeField_->setFixedHeight(1);
  typeField_->setFrame(false);
  typeField_->setFocusPolicy(Qt::TabFocus);
  typeField_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  typeField_->setStyleSheet(QStringLiteral(
      "QLineEdit { background: transparent; color: transparent; border: none; padding: 0; margin: 0;"
      " selection-background-color: transparent; selection-color: transparent; }"));
  column->addWidget(typeField_);

  connect(typeField_, &QLineEdit::textChanged, this, &ViewerPage::onTyped);
  connect(typeField_, &QLineEdit::returnPressed, this, &ViewerPage::onTypedEnter);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* from, QWidget* to) {
    if (from == typeField_ || to == typeField_) refresh();
  });

  connect(status_, &StatusView::retryClicked, this, [this] { reconnect(std::nullopt); });
  connect(lock_, &LockPanel::unlockRequested, this, &ViewerPage::unlock);

  connect(toolbar_, &ViewerToolbar::closeRequested, this, &ViewerPage::close);
  connect(toolbar_, &ViewerToolbar::screenChosen, this, [this](int index) { session_->selectScreen(index); });
  connect(toolbar_, &ViewerToolbar::qualityChosen, this, [this](QualityMode mode) { session_->setQuality(mode); });
  connect(toolbar_, &ViewerToolbar::fullScreenRequested, this,
          [this] { spawn(toggleFullScreen(), QStringLiteral("full screen")); });
  connect(toolbar_, &ViewerToolbar::micToggled, this,
          [this] { spawn(session_->toggleMic(), QStringLiteral("microphone")); });
  connect(toolbar_, &ViewerToolbar::drawToggled, this, [this] {
    pointer_->setDrawMode(!pointer_->drawMode());
    refresh();
  });
  connect(toolbar_, &ViewerToolbar::penColorChosen, this, [this](int rgb) {
    strokes_->setPenColor(rgb);
    refresh();
  });
  connect(toolbar_, &ViewerToolbar::clearDrawingRequested, this, [this] { session_->clearDrawing(); });
  connect(toolbar_, &ViewerToolbar::sendFileRequested, this,
          [this] { spawn(pickAndSend(), QStringLiteral("send file")); });
  connect(toolbar_, &ViewerToolbar::clipboardRequested, this,
          [this] { spawn(session_->pushClipboard(), QStringLiteral("clipboard")); });
  connect(toolbar_, &ViewerToolbar::chatRequested, this, &ViewerPage::openChat);
  connect(toolbar_, &ViewerToolbar::overflowChosen, this, &ViewerPage::overflow);
  // After any of them the keyboard belongs to the remote screen again; a menu
  // gives it back as it closes, chosen from or not. The chat decides for itself.
  connect(toolbar_, &ViewerToolbar::micToggled, this, &ViewerPage::afterAction);
  connect(toolbar_, &ViewerToolbar::drawToggled, this, &ViewerPage::afterAction);
  connect(toolbar_, &ViewerToolbar::clearDrawingRequested, this, &ViewerPage::afterAction);
  connect(toolbar_, &ViewerToolbar::clipboardRequested, this, &ViewerPage::afterAction);
  connect(toolbar_, &ViewerToolbar::screenChosen, this, &ViewerPage::afterAction);
  connect(toolbar_, &ViewerToolbar::qualityChosen, this, &ViewerPage::afterAction);
  connect(toolbar_, &ViewerToolbar::penColorChosen, this, &ViewerPage::afterAction);
  connect(toolbar_, &ViewerToolbar::overflowChosen, this, &ViewerPage::afterAction);
  connect(toolbar_, &ViewerToolbar::menuClosed, this, &ViewerPage::afterAction);

  // Start: the session, its notices, its received files, its chat.
  connect(session_.get(), &ViewerSession::changed, this, &ViewerPage::onSession);
  connect(session_.get(), &ViewerSession::notice, this, &ViewerPage::onNotice);
  connect(&session_->files(), &FileTransfer::received, this, &ViewerPage::onReceived);
  // Failed files come as values, worded by the one table of their texts.
  connect(&session_->files(), &FileTransfer::receiveFailed, this,
          [this](const QString& name, ReceiveFailure failure) { onNotice(receiveFailureText(name, failure)); });
  connect(session_.get(), &ViewerSession::fileFailed, this,
          [this](const QString& name, FileFailure failure) { onNotice(fileFailureText(name, failure)); });
  connect(&session_->chat(), &ChatLog::changed, this, &ViewerPage::onChat);
  spawn(session_->start(), QStringLiteral("viewer session start"));
  refresh();
}

ViewerPage::~ViewerPage() {
  // The widgets that show the session go first; then the page lets go of the
  // session: its notices, files and chat, pending draw flushes and waits,
  // then the hang-up ("bye" leaves before the release) and the disposal.
  disposing_ = true;
  disconnect(qApp, nullptr, this, nullptr);
  if (session_) {
    disconnect(session_.get(), nullptr, this, nullptr);
    disconnect(&session_->chat(), nullptr, this, nullptr);
  }
  // What the page's menus, dialogs and chat sheet would do acts on this session: they close with it.
  toolbar_->closeMenu();
  if (restartDialog_) restartDialog_->dismiss();
  if (chatSheet_) chatSheet_->dismiss();
  delete chatPanel_.data();
  // Keys and buttons still down on the host go up before the hang-up.
  if (session_->state() == ViewerState::connected) held_->releaseAll();
  delete surface_;
  surface_ = nullptr;
  policy_.reset();
  unlockTimers_.clear();
  pointer_.reset();
  strokes_.reset();
  spawn(session_->hangUp(), QStringLiteral("viewer hang-up"));
  session_->dispose();
  session_.reset();
}

bool ViewerPage::showToolbar() const { return pointer_->showToolbar(); }
bool ViewerPage::drawMode() const { return pointer_->drawMode(); }
int ViewerPage::penColor() const { return strokes_->penColor(); }

QWidget* ViewerPage::body() const {
  QWidget* current = bodies_->currentWidget();
  auto* scroll = qobject_cast<QScrollArea*>(current);
  return scroll ? scroll->widget() : current;
}

void ViewerPage::setBody(QWidget* body) {
  // The status view and the lock panel sit in their scroll areas.
  for (QWidget* w = body; w; w = w->parentWidget())
    if (w->parentWidget() == bodies_) {
      bodies_->setCurrentWidget(w);
      return;
    }
}

// --- the session --------------------------------------------------------------------

void ViewerPage::onSession() {
  const ViewerState state = session_->state();
  // What the session pressed on the host went with it.
  if (state == ViewerState::ended) held_->forget();
  // A confirmation asked for this session acts on nothing once it is over.
  if (state != ViewerState::connected && restartDialog_) restartDialog_->dismiss();
  ReconnectPolicy::Session seen;
  seen.connected = state == ViewerState::connected;
  seen.ended = state == ViewerState::ended;
  seen.restarting = session_->restarting();
  seen.error = session_->error();
  policy_->onSession(seen);

  const std::optional<QString>& hostName = session_->hostName();
  if (!macsSaved_ && !session_->macs().isEmpty()) {
    macsSaved_ = true;
    const QString name = hostName && !hostName->isEmpty() ? *hostName : formatId(id_);
    spawn(RecentsStore::touch(id_, name, session_->macs()), QStringLiteral("recents: host addresses"));
  }
  if (!nameSaved_ && hostName && !hostName->isEmpty()) {
    nameSaved_ = true;
    spawn(RecentsStore::touch(id_, *hostName), QStringLiteral("recents: host name"));
    if (callbacks_.onHostName) callbacks_.onHostName(*hostName);
  }
  refresh();
}

void ViewerPage::onNotice(const QString& text) {
  NoticeOptions options;
  options.duration = kNoticeDuration;
  options.context = this;
  Notices::of(this)->show(text, options);
}

void ViewerPage::onReceived(const FileProgress& file) {
  NoticeOptions options;
  options.context = this;
  Notices::of(this)->show(
      QStringLiteral("\"") + file.name + QStringLiteral("\" alındı → ") + file.path.value_or(QString()), options);
}

void ViewerPage::onChat() {
  const QList<ChatMsg>& messages = session_->chat().messages();
  if (session_->chat().added() > chatSeen_ && !messages.isEmpty() && !messages.last().mine() && !chatOpen_) {
    NoticeOptions options;
    options.maxLines = 2;
    options.actionLabel = QStringLiteral("Aç");
    options.action = [self = QPointer<ViewerPage>(this)] {
      if (self) self->openChat();
    };
    options.context = this;
    Notices::of(this)->show(kChatNoticePrefix + messages.last().text(), options);
  }
  chatSeen_ = session_->chat().added();
  refresh();
}

// --- what shows ----------------------------------------------------------------------

ViewerToolbar::View ViewerPage::toolbarView() const {
  ViewerToolbar::View v;
  v.backButton = !callbacks_.onClose;
  v.title = session_->hostName().value_or(QString());
  if (v.title.isEmpty()) v.title = formatId(id_);
  v.connected = session_->state() == ViewerState::connected;
  v.rttMs = session_->stats().rttMs;
  v.screens = session_->screens();
  v.screenIndex = session_->screenIndex();
  v.quality = session_->quality();
  v.micOn = session_->micOn();
  v.drawMode = pointer_->drawMode();
  v.penColor = strokes_->penColor();
  v.unread = session_->chat().unread();
  v.showStats = showStats_;
  v.smartKeys = smartKeys_;
  v.privacy = session_->privacy();
  v.elevated = session_->elevated();
  return v;
}

void ViewerPage::refresh() {
  if (!session_ || !surface_) return;
  const bool connected = session_->state() == ViewerState::connected;
  toolbar_->setVisible(pointer_->showToolbar() || !connected);
  syncChat();
  toolbar_->sync(toolbarView());
  showBody();
  surface_->sync({showStats_, dragging_, smartKeys_});
  shortcutBar_->setVisible(connected && typeField_->hasFocus());
  if (ChatPanel* sheetPanel = chatSheetPanel())
    sheetPanel->setSendClosed(session_->state() == ViewerState::ended, ChatPanel::sessionEndedNote());
  // Beside the screen the chat also shows before the session is up (a page
  // that took it over): nothing is sent until then.
  if (auto* beside = qobject_cast<ChatPanel*>(chatPanel_.data()))
    beside->setSendClosed(!connected,
                          session_->state() == ViewerState::ended ? ChatPanel::sessionEndedNote() : QString());
  Q_EMIT refreshed();
}

void ViewerPage::showBody() {
  const ColorScheme& colors = KeloTheme::current().colors();
  switch (session_->state()) {
    case ViewerState::idle:
    case ViewerState::connecting:
      status_->showProgress(bootDeadline_ ? QStringLiteral("Bilgisayarın yeniden açılması bekleniyor…")
                                          : QStringLiteral("Bağlanıyor…"));
      setBody(status_);
      break;
    case ViewerState::waitingApproval:
      status_->showIcon(QStringLiteral("hourglass_empty"), Qt::white,
                        QStringLiteral("Karşı tarafın onayı bekleniyor\n") + session_->hostName().value_or(QString()),
                        false);
      setBody(status_);
      break;
    case ViewerState::connected:
      if (session_->locked()) {
        lock_->setHostName(session_->hostName().value_or(QString()));
        setBody(lock_);
      } else {
        setBody(surface_);
        if (!surfaceFocused_) {
          surfaceFocused_ = true;
          surface_->setFocus(Qt::OtherFocusReason);
        }
      }
      break;
    case ViewerState::ended:
      if (policy_->awaitingRestart(session_->restarting()))
        status_->showProgress(QStringLiteral("Bilgisayar yeniden başlatılıyor…\nAçılınca otomatik bağlanılacak"));
      else
        status_->showIcon(QStringLiteral("link_off"), colors.error, session_->error().value_or(QStringLiteral("Oturum bitti")),
                          true);
      setBody(status_);
      break;
  }
}

void ViewerPage::syncChat() {
  // Making the panel marks the chat read, which comes back here through onChat().
  if (syncingChat_) return;
  const QScopedValueRollback<bool> busy(syncingChat_, true);
  // Once open, the panel stays through the end of the session (and into the
  // page that replaces this one): what was said and what is being written stay.
  const bool show = chatOpen_;
  if (show && !chatPanel_) {
    auto* panel = new ChatPanel(
        &session_->chat(), [this](const QString& text) { session_->sendChat(text); },
        [this] {
          chatOpen_ = false;
          refresh();
          focusVideo();
        });
    // Its full width beside the screen, but no minimum that holds the window
    // wide (on a narrower window the chat moves into a sheet, resizeEvent)
    // or tall (it scrolls).
    QScrollArea* beside = scrolling(panel);
    beside->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    beside->setMaximumWidth(kChatWidth);
    beside->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The session's notices stand beside the chat, never over what is written in it.
    Notices::keepClearOf(beside);
    chatPanel_ = panel;
    chatBeside_ = beside;
    row_->addWidget(beside, 1000);
    if (!chatDraft_.isEmpty()) panel->input()->setPlainText(std::exchange(chatDraft_, {}));
  } else if (!show && chatPanel_) {
    // The panel may be the one whose close button is being handled: it goes
    // later, but the chat counts as closed from now on.
    static_cast<ChatPanel*>(chatPanel_.data())->release();
    QWidget* beside = chatBeside_ ? chatBeside_.data() : chatPanel_.data();
    beside->hide();
    beside->deleteLater();
    chatPanel_ = nullptr;
    chatBeside_ = nullptr;
  }
}

void ViewerPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
}

void ViewerPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!chatPanel_ || window()->width() >= kWideChatWindow) return;
  // The window became too narrow for the chat beside the screen: it goes on
  // in a sheet, once the resize is done.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!chatPanel_ || window()->width() >= kWideChatWindow || disposing_) return;
        chatOpen_ = false;
        refresh();
        openChat();
      },
      Qt::QueuedConnection);
}

// --- input helpers ---------------------------------------------------------------------

void ViewerPage::send(const Json& message) { held_->send(message); }

void ViewerPage::sendAll(const QList<Json>& messages) {
  for (const Json& m : messages) send(m);
}

ChatPanel* ViewerPage::chatSheetPanel() const {
  return chatSheet_ ? qobject_cast<ChatPanel*>(chatSheet_->content()) : nullptr;
}

void ViewerPage::afterAction() {
  // Once the action's own events (a menu closing, a button's release) are done.
  QMetaObject::invokeMethod(this, &ViewerPage::focusVideo, Qt::QueuedConnection);
}

void ViewerPage::focusVideo() {
  if (disposing_ || !session_ || !surface_ || !isVisible()) return;
  if (QApplication::activePopupWidget() || !ModalLayer::openLayers(this).isEmpty()) return;
  QWidget* target = this;
  if (body() == surface_)
    target = surface_;
  else if (body() == lock_)
    target = lock_->passwordField();
  if (!target->hasFocus()) target->setFocus(Qt::OtherFocusReason);
}

void ViewerPage::tapKey(int key, const QList<int>& mods) { sendAll(ViewerKeys::tapKey(key, mods)); }

void ViewerPage::onTyped(const QString& text) {
  if (text.isEmpty()) return;
  session_->sendInput(InputMsg::text(text));
  const QSignalBlocker quiet(typeField_);
  typeField_->clear();
}

void ViewerPage::onTypedEnter() {
  tapKey(ViewerKeys::kEnter);
  typeField_->setFocus(Qt::OtherFocusReason);
}

void ViewerPage::unlock() {
  QLineEdit* field = lock_->passwordField();
  const QString password = field->text();
  if (password.isEmpty()) return;
  field->clear();
  session_->sendInput(InputMsg::move(0.5, 0.5));
  tapKey(ViewerKeys::kLeftShift);
  // Each unlock has its own timer, so a second one does not cut the first
  // short; the timers go with the page: a page that closed meanwhile types
  // nothing more. Those that have run out are dropped here.
  std::erase_if(unlockTimers_, [](const std::unique_ptr<OneShotTimer>& t) { return !t->isActive(); });
  OneShotTimer* timer = unlockTimers_.emplace_back(env_.clock->makeOneShot()).get();
  timer->start(kUnlockTypeDelay, [this, timer, password] {
    session_->sendInput(InputMsg::text(password));
    timer->start(kUnlockEnterDelay, [this] {
      tapKey(ViewerKeys::kEnter);
      NoticeOptions options;
      options.context = this;
      Notices::of(this)->show(QStringLiteral("Parola gönderildi. Kilit açılınca görüntü kendiliğinden gelir."),
                              options);
    });
  });
}

// --- the toolbar's actions ------------------------------------------------------------

void ViewerPage::openChat() {
  if (window()->width() >= kWideChatWindow) {
    // An opened panel takes the keyboard for its field; a closed one gives it back.
    chatOpen_ = !chatOpen_;
    refresh();
    if (!chatOpen_) afterAction();
    return;
  }
  auto* sheet = new BottomSheet(this);
  auto* panel = new ChatPanel(&session_->chat(), [session = QPointer<ViewerSession>(session_.get())](const QString& text) {
    if (session) session->sendChat(text);
  });
  sheet->setContent(panel);
  sheet->setHeightFraction(0.6);
  chatSheet_ = sheet;
  connect(sheet, &ModalLayer::closed, this, &ViewerPage::afterAction);
  spawn(sheet->open(), QStringLiteral("chat sheet"));
  refresh();
}

void ViewerPage::close() {
  if (callbacks_.onClose) {
    callbacks_.onClose();
    return;
  }
  PageStack::pop(this);
}

void ViewerPage::reconnect(std::optional<QDateTime> deadline) {
  if (callbacks_.onRestart) {
    callbacks_.onRestart(std::move(deadline));
    return;
  }
  auto* fresh = new ViewerPage(id_, deviceName_, password_, std::move(deadline), {}, env_);
  fresh->takeOverChat(sideChat());
  PageStack::replace(this, fresh);
}

SideChat ViewerPage::sideChat() const {
  auto* panel = qobject_cast<ChatPanel*>(chatPanel_.data());
  if (!chatOpen_ || !panel) return {};
  return {.open = true, .draft = panel->input()->toPlainText()};
}

void ViewerPage::takeOverChat(const SideChat& chat) {
  if (!chat.open) return;
  chatOpen_ = true;
  chatDraft_ = chat.draft;
  refresh();
}

QCoro::Task<> ViewerPage::toggleFullScreen() {
  QPointer<ViewerPage> self(this);
  bool full = false;
  try {
    full = co_await env_.toggleFullScreen();
  } catch (const std::exception& e) {
    qCWarning(lcViewerPage) << "full screen:" << e.what();
    co_return;
  }
  if (!self) co_return;
  if (full) {
    pointer_->setShowToolbar(false);
    refresh();
  }
  focusVideo();
}

void ViewerPage::overflow(const QString& value) {
  if (value == QLatin1String("stats")) {
    showStats_ = !showStats_;
  } else if (value == QLatin1String("keys")) {
    smartKeys_ = !smartKeys_;
  } else if (value == QLatin1String("hide")) {
    pointer_->setShowToolbar(false);
  } else if (value == QLatin1String("privacy")) {
    session_->setPrivacy(!session_->privacy());
  } else if (value == QLatin1String("restart")) {
    spawn(confirmRestart(), QStringLiteral("restart"));
  } else if (const ViewerKeys::KeyCombo* combo = ViewerKeys::keyMenuEntry(value)) {
    tapKey(combo->key, combo->mods);
  }
  refresh();
}

QCoro::Task<> ViewerPage::confirmRestart() {
  QPointer<ViewerPage> self(this);
  const QString text =
      session_->autostart()
          ? QStringLiteral("Bilgisayar açılıp kullanıcı oturumu açılınca KeloRemote kendiliğinden başlar ve 6 dakika "
                           "boyunca otomatik yeniden bağlanmayı deneriz. Not: Mac'te FileVault açıksa (veya otomatik "
                           "giriş kapalıysa) birinin önce oturum açması gerekir.")
          : QStringLiteral("Uyarı: Bu bilgisayarda \"Açılışta başlat\" kapalı. Yeniden başladıktan sonra KeloRemote "
                           "açılmaz ve bağlanamazsın. Önce karşı bilgisayarda Ayarlar → Açılışta başlat seçeneğini aç.");
  Dialog* dialog = Dialog::yesNo(this, QStringLiteral("Uzak bilgisayar yeniden başlatılsın mı?"), text,
                                 QStringLiteral("Vazgeç"), QStringLiteral("Yeniden başlat"));
  restartDialog_ = dialog;
  const std::optional<bool> answer = co_await dialog->ask();
  if (!self) co_return;
  focusVideo();
  // Closed by the session's end, the dialog answers nothing.
  if (answer != true || session_->state() != ViewerState::connected) co_return;
  session_->restartRemote();
}

QCoro::Task<> ViewerPage::pickAndSend() {
  QPointer<ViewerPage> self(this);
  const QStringList paths = co_await env_.pickFiles(this);
  if (!self) co_return;
  focusVideo();
  QList<SendItem> offers;
  for (const QString& path : paths) offers << SendItem::fromPath(path);
  co_await sendFiles(std::move(offers));
}

QCoro::Task<> ViewerPage::sendFiles(QList<SendItem> files) {
  // The session's one queue takes every pick and drop: a second drop while the
  // first one's files are going waits behind them instead of being refused.
  QList<OutgoingFiles::File> queued;
  for (const SendItem& item : files) queued << OutgoingFiles::File{item.name, item.size, item.open};
  co_await session_->sendFiles(std::move(queued));
}

// --- the drop target ------------------------------------------------------------------

void ViewerPage::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasUrls()) return;
  event->acceptProposedAction();
  dragging_ = true;
  refresh();
}

void ViewerPage::dragLeaveEvent(QDragLeaveEvent*) {
  dragging_ = false;
  refresh();
}

void ViewerPage::dropEvent(QDropEvent* event) {
  dragging_ = false;
  refresh();
  QList<SendItem> offers = SendItem::fromDrop(*event->mimeData());
  event->acceptProposedAction();
  spawn(sendFiles(std::move(offers)), QStringLiteral("dropped files"));
}

}  // namespace kelo
