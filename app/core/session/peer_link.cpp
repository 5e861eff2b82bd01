/*
 * Carries one peer session's traffic. attach() takes data channels by label: "ctl" text goes
 * through dispatch() to the type-keyed handler table, and "mv" text goes straight to the move
 * handler. serving_ stops every inbound path, and each channel callback first checks that its
 * channel is still the link's. Incoming "clip" texts and clipboard polls both update
 * lastClipboard_, so a received text is not sent back. The file transfer is made lazily by
 * files(), and renegotiation and the microphone need setConnection() first.
 */
#include "app/core/session/peer_link.h"

#include <QLoggingCategory>

#include "app/core/protocol/control_messages.h"
#include "app/core/session/peer_setup.h"
#include "base/async.h"

namespace kelo {

Q_LOGGING_CATEGORY(lcLink, "kelo.core.link")

namespace {

bool isOpen(const std::shared_ptr<rtc::DataChannel>& channel) {
  return channel && channel->readyState() == rtc::DataChannelState::open;
}

bool sendOn(const std::shared_ptr<rtc::DataChannel>& channel, const Json& message) {
  if (!isOpen(channel)) return false;
  return channel->sendText(control::encode(message));
}

}  // namespace

PeerLink::PeerLink(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), chat_(new ChatLog(this)) {
  // Missing options fall back to the standard clock, the system clipboard and the system capture
  // sources, so the code below uses them without null checks.
  if (!options_.clock) options_.clock = SessionClock::standard();
  if (!options_.clipboard) options_.clipboard = SessionClipboard::system();
  if (!options_.capture) options_.capture = &rtc::CaptureSources::system();
  clipboardTimer_ = options_.clock->makeTimer([this] { clipboardTick(); });
  // Built-in entries; table_ is a QHash keyed by type, so a role's later on() with the same type
  // replaces one.
  on(QString::fromLatin1(control::Chat::kType), [this](Json m) { return onChat(std::move(m)); });
  on(QString::fromLatin1(control::Clip::kType), [this](Json m) { return onClip(std::move(m)); });
  on(QString::fromLatin1(control::Sdp::kType), [this](Json m) { return onSdp(std::move(m)); });
  for (const char* type :
       {control::FileStart::kType, control::FileEnd::kType, control::FileFailed::kType, control::FileOk::kType,
        control::FileWritten::kType})
    on(QString::fromLatin1(type), [this](Json m) { return onFileMessage(std::move(m)); });
}

PeerLink::~PeerLink() {
  clipboardTimer_->stop();
  // The transfer lets go of the "file" channel before the channels go.
  delete files_.data();
}

// --- the table ---------------------------------------------------------------------

void PeerLink::on(const QString& type, Handler handler) { table_.insert(type, std::move(handler)); }

void PeerLink::dispatch(const QString& text) {
  // After stopServing(), every control message is dropped here, before parsing.
  if (!serving_) return;
  std::optional<Json> message = control::parse(text);
  if (!message) return;
  const QString type = control::typeOf(*message);
  if (gate_ && !gate_(type)) return;
  const auto handler = table_.constFind(type);
  if (handler == table_.constEnd()) return;
  // The handler's task is spawned, not awaited, so a handler that suspends lets later messages be
  // dispatched meanwhile.
  spawn((*handler)(std::move(*message)), QStringLiteral("control message"));
}

// --- channels ----------------------------------------------------------------------

void PeerLink::attach(std::shared_ptr<rtc::DataChannel> channel) {
  // raw is taken before channel is moved into a member, because the connections below still need
  // the pointer after that.
  if (!channel) return;
  rtc::DataChannel* raw = channel.get();
  const QString label = channel->label();
  if (label == QLatin1String(PeerSetup::kMove)) {
    mv_ = std::move(channel);
    QObject::connect(raw, &rtc::DataChannel::textMessage, this, [this, raw](const QString& text) {
      // Messages are dropped when this channel was replaced by a later attach or released by
      // dropChannels(), when no move handler is set, and after stopServing().
      if (raw != mv_.get() || !moveHandler_ || !serving_) return;
      if (std::optional<Json> message = control::parse(text)) moveHandler_(std::move(*message));
    });
  } else if (label == QLatin1String(PeerSetup::kControl)) {
    ctl_ = std::move(channel);
    QObject::connect(raw, &rtc::DataChannel::textMessage, this, [this, raw](const QString& text) {
      if (raw == ctl_.get()) dispatch(text);
    });
    QObject::connect(raw, &rtc::DataChannel::stateChanged, this, [this, raw](rtc::DataChannelState state) {
      if (raw == ctl_.get() && state == rtc::DataChannelState::open) Q_EMIT controlOpened();
    });
    // A channel that is already open has passed its transition to open, so it is announced here as
    // well.
    if (raw->readyState() == rtc::DataChannelState::open) Q_EMIT controlOpened();
  } else if (label == QLatin1String(PeerSetup::kFile)) {
    // This is a copy, because channel itself is then moved into the transfer; the callbacks
    // compare raw against this copy.
    file_ = channel;
    FileTransfer& transfer = files();
    transfer.setChannel(std::move(channel));
    // Bytes count only while the transfer still holds this channel: once it
    // is closed at the end of a session, late ones must not be held for the next.
    QObject::connect(raw, &rtc::DataChannel::binaryMessage, this, [this, raw](const QByteArray& bytes) {
      if (serving_ && raw == file_.get() && files_ && files_->channel().get() == raw) files_->onChunk(bytes);
    });
    QObject::connect(raw, &rtc::DataChannel::stateChanged, this, [this, raw](rtc::DataChannelState state) {
      if (raw == file_.get() && state == rtc::DataChannelState::open) Q_EMIT fileOpened();
    });
    if (raw->readyState() == rtc::DataChannelState::open) Q_EMIT fileOpened();
  }
}

void PeerLink::dropChannels() {
  ctl_.reset();
  mv_.reset();
  file_.reset();
}

void PeerLink::stopServing() {
  serving_ = false;
  stopClipboardSync();
}

// This uses the transfer's own channel rather than file_, and it is false until files() has made
// the transfer.
bool PeerLink::fileChannelsOpen() const { return isOpen(ctl_) && files_ && isOpen(files_->channel()); }

bool PeerLink::send(const Json& message) { return sendOn(ctl_, message); }

bool PeerLink::sendMove(const Json& message) { return sendOn(mv_, message); }

// --- chat ----------------------------------------------------------------------------

void PeerLink::sendChat(const QString& text) {
  // Cut here to what the peer keeps, so that both logs show the same line.
  const QString trimmed = control::Chat::outgoing(text);
  if (trimmed.isEmpty() || !ctl_) return;
  chat_->add(ChatMsg(trimmed, true));
  send(control::Chat{trimmed}.toJson());
}

QCoro::Task<> PeerLink::onChat(Json message) {
  if (auto chat = control::Chat::read(message)) {
    chat_->add(ChatMsg(chat->logText(), false));
    Q_EMIT chatReceived(chat->s);
  }
  co_return;
}

// --- clipboard ---------------------------------------------------------------------

void PeerLink::startClipboardSync() {
  clipboardTimer_->stop();
  clipboardTimer_->start(options_.clipboardPoll, /*repeat=*/true);
}

void PeerLink::stopClipboardSync() {
  clipboardTimer_->stop();
  lastClipboard_.reset();
  clipIn_.reset();
}

bool PeerLink::sendClip(const QString& text) {
  const std::vector<Json> messages = control::Clip::messagesFor(text);
  // send() is evaluated before the && so that every part is attempted even after a failure; with
  // no parts the result is false. Example: three parts, the second refused: sent goes true, false,
  // false.
  bool sent = !messages.empty();
  for (const Json& message : messages) sent = send(message) && sent;
  return sent;
}

PeerLink::Push PeerLink::pushClipboard() {
  const std::optional<QString> text = options_.clipboard->text();
  if (!text || text->isEmpty()) return Push::nothing;
  // This is recorded before the channel check, so a later poll does not send this text again even
  // when nothing went now.
  lastClipboard_ = *text;
  // A closed channel sends nothing; a text beyond the join limit does not go.
  if (!isOpen(ctl_)) return Push::nothing;
  return sendClip(*text) ? Push::sent : Push::tooLarge;
}

void PeerLink::clipboardTick() {
  const std::optional<QString> text = options_.clipboard->text();
  if (!text || text == lastClipboard_) return;
  // The first text after the start is only the baseline: it was there before the session.
  const std::optional<QString> former = std::exchange(lastClipboard_, text);
  // former is empty only until a text is first recorded after start or stopClipboardSync().
  if (!former) return;
  // A text that is not synced is not retried either (it is the baseline now): said in the log.
  if (text->size() >= control::Clip::kSyncLimit) {
    qCInfo(lcLink) << "clipboard text of" << text->size() << "UTF-16 code units not synced: longer than the sync takes";
    return;
  }
  // Sampled here so that the warning is only for a refused send on an open channel, not for a
  // closed one.
  const bool open = isOpen(ctl_);
  if (!sendClip(*text) && open)
    qCWarning(lcLink) << "clipboard text of" << text->size() << "UTF-16 code units not synced";
}

QCoro::Task<> PeerLink::onClip(Json message) {
  if (auto clip = control::Clip::read(message)) {
    const std::optional<QString> text = clipIn_.add(*clip);
    if (!text) co_return;  // more of it is to come
    // The baseline first, so that the next clipboard poll does not send it back.
    lastClipboard_ = *text;
    options_.clipboard->setText(*text);
  }
  co_return;
}

// --- renegotiation -----------------------------------------------------------------

QCoro::Task<> PeerLink::onSdp(Json message) {
  const std::optional<control::Sdp> sdp = control::Sdp::read(message);
  if (!sdp || !connection_) co_return;
  QPointer<PeerLink> self(this);
  QPointer<rtc::PeerConnection> pc = connection_;
  // The link may be destroyed, or the connection closed or replaced by setConnection(), while
  // suspended, so gone() is checked after every await. It captures this frame's locals by
  // reference.
  auto gone = [&] { return !self || !pc || pc != connection_; };
  // Built outside the awaited expression (GCC 12 destroys a braced temporary there twice).
  rtc::SessionDescription remote;
  remote.type = sdp->type;
  remote.sdp = sdp->sdp;
  co_await pc->setRemoteDescription(std::move(remote));
  // Only an offer needs an answer; a remote answer (to the microphone's offer) ends here once it
  // is set.
  if (gone() || sdp->type != QLatin1String("offer")) co_return;
  // The peer's microphone, or video after an unlock: answered as it is.
  const rtc::SessionDescription answer = co_await pc->createAnswer();
  if (gone()) co_return;
  co_await pc->setLocalDescription(answer);
  if (gone()) co_return;
  send(control::Sdp{answer.type, answer.sdp}.toJson());
}

// --- files -------------------------------------------------------------------------

FileTransfer& PeerLink::files() {
  if (!files_) {
    // The transfer sends its control messages through the link's "ctl" and is a child of the link.
    files_ = new FileTransfer([this](const Json& m) { send(m); }, options_.files, this);
    QObject::connect(files_, &FileTransfer::changed, this, &PeerLink::changed);
    QObject::connect(files_, &FileTransfer::received, this, &PeerLink::fileReceived);
  }
  return *files_;
}

QCoro::Task<> PeerLink::onFileMessage(Json message) {
  QPointer<FileTransfer> transfer = &files();
  co_await transfer->onControl(std::move(message));
}

// --- microphone --------------------------------------------------------------------

QCoro::Task<SessionMicrophone::Toggle> PeerLink::toggleMic(std::function<bool()> gone) {
  if (!connection_) co_return SessionMicrophone::Toggle::Unchanged;
  QPointer<PeerLink> self(this);
  QPointer<rtc::PeerConnection> pc = connection_;
  // The link's own reasons to give up (link destroyed, connection closed or replaced) are combined
  // with the caller's. The first switch's offer leaves on "ctl" as "sdp", which onSdp on the other
  // end answers.
  co_return co_await mic_.toggle(
      *options_.capture, pc, [&] { return !self || !pc || pc != connection_ || gone(); },
      [this](const rtc::SessionDescription& offer) { send(control::Sdp{offer.type, offer.sdp}.toJson()); });
}

}  // namespace kelo
