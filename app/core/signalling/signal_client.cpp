/*
 * Drives one session's signalling link as coroutines on the Qt event loop. connect posts a hello,
 * stores the client id and opens the client. From then on, a single-shot timer starts poll; in
 * manual mode the delay is only recorded and pollNow runs the poll. poll posts the queued
 * messages, publishes the incoming ones through a queued signal, and arms the next poll. busy_
 * keeps one poll in flight; failures_ counts failed polls in a row until kMaxFailures closes the
 * client with an event.
 */
#include "app/core/signalling/signal_client.h"

#include "base/async.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>

#include "app/core/signalling/http_body.h"
#include "app/core/signalling/https_post.h"
#include "app/core/signalling/kelo_config.h"

namespace kelo {

Q_LOGGING_CATEGORY(lcSignal, "kelo.core.signal")

SignalClient::SignalClient(QObject* parent) : SignalClient(Options{}, parent) {}

SignalClient::SignalClient(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), http_(new QNetworkAccessManager(this)) {
  if (options_.url.isEmpty()) options_.url = KeloConfig::signalUrl();
  pollTimer_.setSingleShot(true);
  // Each expiry starts a fresh poll coroutine; poll itself returns early if one is already
  // running.
  QObject::connect(&pollTimer_, &QTimer::timeout, this, [this] { spawn(poll(), QStringLiteral("signalling poll")); });
}

SignalClient::~SignalClient() = default;

qint64 SignalClient::now() const {
  // An injected clock lets tests move time for interval() and lastActivity_ without waiting.
  return options_.nowMs ? options_.nowMs() : QDateTime::currentMSecsSinceEpoch();
}

QCoro::Task<Json> SignalClient::post(Json body, std::chrono::milliseconds timeout) {
  const HttpsReply reply = co_await postJson(http_, options_.url, QByteArray::fromStdString(toJsonText(body)), {},
                                             timeout);
  // No status covers transport errors, the time-out and an oversized reply; postJson's reason
  // becomes the exception text.
  if (!reply.status) throw SignalError(reply.error.toStdString());
  // Every other status fails, a redirect too: what it points to is not this server's answer.
  if (*reply.status != 200) throw SignalError("HTTP " + std::to_string(*reply.status));
  // An empty body or one that is not a JSON object both fail alike.
  auto parsed = parseJson(decodeHttpBody(reply.body, reply.contentType));
  if (!parsed || !parsed->is_object()) throw SignalError("the reply is not a JSON object");
  co_return std::move(*parsed);
}

QCoro::Task<bool> SignalClient::tryConnect() {
  try {
    co_await connect();
  } catch (const std::exception& e) {
    qCDebug(lcSignal) << "connect failed:" << e.what();
    co_return false;
  }
  co_return true;
}

QCoro::Task<> SignalClient::connect() {
  // The hello may outlast this object; after resuming, nothing is touched unless it still exists.
  QPointer<SignalClient> self(this);
  Json hello = Json::object();
  hello["op"] = "hello";
  Json reply = co_await post(std::move(hello), options_.helloTimeout);
  if (!self) co_return;
  auto it = reply.find("client");
  if (it == reply.end() || !it->is_string()) throw SignalError("the reply has no \"client\"");
  clientId_ = qstr(it->get<std::string>());
  open_ = true;
  // A zero delay fetches what the server already holds for this client right after opening.
  schedule(0);
}

void SignalClient::send(const Json& message) {
  if (!open_) return;
  queue_.push_back(message);
  // Sending counts as activity, which keeps interval() on the fast 250 ms rate.
  lastActivity_ = now();
  schedule(0);
}

QCoro::Task<> SignalClient::close() {
  open_ = false;
  cancelPollTimer();
  co_return;
}

void SignalClient::schedule(int delayMs) {
  if (!open_) return;
  // Manual mode records the delay without starting the timer, so tests decide when a poll runs.
  if (options_.manualPollTimer)
    manualArmed_ = delayMs;
  else
    pollTimer_.start(delayMs);
}

void SignalClient::cancelPollTimer() {
  pollTimer_.stop();
  manualArmed_.reset();
}

std::optional<int> SignalClient::armedPollDelay() const {
  if (options_.manualPollTimer) return manualArmed_;
  if (!pollTimer_.isActive()) return std::nullopt;
  return pollTimer_.interval();
}

void SignalClient::pollNow() {
  cancelPollTimer();
  spawn(poll(), QStringLiteral("signalling poll"));
}

int SignalClient::interval() const {
  // With last activity 15000 ms or more ago the next poll waits 2500 ms; otherwise 250 ms.
  return now() - lastActivity_ >= kQuietAfterMs ? kQuietIntervalMs : kBusyIntervalMs;
}

void SignalClient::publish(Json message) {
  // The queued call emits later from the event loop, not inside poll, so a slot that sends or
  // closes runs after poll's bookkeeping; publish order is kept.
  QMetaObject::invokeMethod(
      this, [this, message = std::move(message)] { Q_EMIT events(message); }, Qt::QueuedConnection);
}

void SignalClient::closeWithEvent() {
  if (!open_) return;
  open_ = false;
  cancelPollTimer();
  publish(Json{{"t", "socket_closed"}});
}

QCoro::Task<> SignalClient::poll() {
  // A timer expiry and pollNow may both start a poll; the second returns at once while busy_ is
  // set.
  if (busy_ || !open_) co_return;
  busy_ = true;
  std::deque<Json> batch;
  // The whole queue is taken; messages sent during the request land in the emptied queue_ and wait
  // for the next poll.
  batch.swap(queue_);
  Json out = Json::array();
  for (const auto& m : batch) out.push_back(m);

  QPointer<SignalClient> self(this);
  bool ok = true;
  Json reply;
  try {
    Json body = Json::object();
    // Before a hello has succeeded, the client is sent as an empty string.
    body["client"] = sstr(clientId_.value_or(QString()));
    body["out"] = std::move(out);
    reply = co_await post(std::move(body), options_.requestTimeout);
  } catch (const std::exception& e) {
    ok = false;
    qCDebug(lcSignal) << "poll failed:" << e.what();
  }
  if (!self) co_return;

  if (ok) {
    // The server answered: the count starts over, and a reply that turns out to be
    // unusable below is then one failure, not one more on top of the earlier ones.
    failures_ = 0;
    auto in = reply.find("in");
    // A missing or null "in" means no messages; any other non-array counts as a failed poll.
    if (in != reply.end() && !in->is_null() && !in->is_array()) {
      ok = false;
    } else if (in != reply.end() && in->is_array()) {
      if (!in->empty()) lastActivity_ = now();
      for (auto& message : *in) {
        if (!message.is_object()) {
          // What was already published stays published; the batch goes out again.
          ok = false;
          break;
        }
        publish(std::move(message));
      }
    }
  }

  if (!ok) {
    // The failed batch goes back in front, ahead of messages queued meanwhile, so the order of
    // sending holds.
    queue_.insert(queue_.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    if (++failures_ >= kMaxFailures) {
      // busy_ is cleared before closing so that a later connect can poll again.
      busy_ = false;
      closeWithEvent();
      co_return;
    }
  }
  busy_ = false;
  // Messages already waiting go out at once; otherwise the rate follows recent activity.
  schedule(queue_.empty() ? interval() : 0);
}

}  // namespace kelo
