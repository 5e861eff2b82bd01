#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>

#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "base/json.h"

namespace kelo {

// A request to the signalling server that failed: transport error, time-out,
// a status other than 200 ("HTTP 502"), or a reply that is not what was asked for.
class SignalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One session's link to the signalling server over HTTPS: a "hello" that yields a
// client identifier, then a stream of polls that post the queued messages and
// bring the server's. Incoming messages go out on events(); after four failed
// polls in a row the client closes and publishes the local {"t":"socket_closed"}.
//
// States: closed (initial) --connect ok--> open --close()--> closed (no event)
//         open --4th failed poll in a row--> closed, "socket_closed" published
//         closed --connect--> open again (same queue, same listeners, new clientId)
class SignalClient : public QObject {
  Q_OBJECT
 public:
  struct Options {
    QUrl url;                                    // empty: KeloConfig::signalUrl()
    std::chrono::milliseconds requestTimeout{10000};  // of each poll
    std::chrono::milliseconds helloTimeout{10000};    // of the hello
    std::function<qint64()> nowMs;               // wall clock in ms; empty: the system clock
    // Tests: polls are armed (armedPollDelay) but run only through pollNow().
    bool manualPollTimer = false;
  };

  static constexpr int kBusyIntervalMs = 250;
  static constexpr int kQuietIntervalMs = 2500;
  static constexpr qint64 kQuietAfterMs = 15000;
  static constexpr int kMaxFailures = 4;

  explicit SignalClient(QObject* parent = nullptr);
  explicit SignalClient(Options options, QObject* parent = nullptr);
  ~SignalClient() override;
  SignalClient(const SignalClient&) = delete;
  SignalClient& operator=(const SignalClient&) = delete;

  // Says hello; on success the client is open and polls at once. Throws SignalError.
  QCoro::Task<> connect();
  // connect(), its failure as false (written to the debug log) rather than an exception.
  QCoro::Task<bool> tryConnect();
  // Queues a message for the next poll; dropped unless open.
  void send(const Json& message);
  // Closes without an event; a poll in flight still publishes what it brings.
  QCoro::Task<> close();

  const std::optional<QString>& clientId() const { return clientId_; }
  bool isOpen() const { return open_; }
  bool isBusy() const { return busy_; }
  int failures() const { return failures_; }
  const std::deque<Json>& queue() const { return queue_; }
  qint64 lastActivity() const { return lastActivity_; }
  // The delay the poll timer was armed with, or nullopt when none is armed.
  std::optional<int> armedPollDelay() const;
  // Runs one poll now, as the armed timer would (the timer is cancelled).
  void pollNow();

 Q_SIGNALS:
  // Incoming messages and the local "socket_closed", delivered asynchronously in
  // the order they were published.
  void events(const kelo::Json& message);

 private:
  QCoro::Task<Json> post(Json body, std::chrono::milliseconds timeout);
  QCoro::Task<> poll();
  void schedule(int delayMs);
  void cancelPollTimer();
  int interval() const;
  void publish(Json message);
  void closeWithEvent();
  qint64 now() const;

  Options options_;
  QNetworkAccessManager* http_;
  std::optional<QString> clientId_;
  std::deque<Json> queue_;
  QTimer pollTimer_;
  std::optional<int> manualArmed_;
  bool busy_ = false;
  bool open_ = false;
  qint64 lastActivity_ = 0;
  int failures_ = 0;
};

}  // namespace kelo
