/*
 * On each session change, decides whether to schedule the page's single reconnection, which runs
 * on a one-shot timer from the options' clock. The restart rule is tried first and returns when it
 * schedules, so the drop rule cannot schedule a second one. Once reconnectScheduled_ is set, later
 * calls schedule nothing.
 */
#include "app/ui/viewer/reconnect_policy.h"

namespace kelo {

namespace {

// The endings of the session's error texts for a refused request and for a
// session that the other side hung up.
const QString kRefused = QStringLiteral("reddedildi");
const QString kClosed = QStringLiteral("kapatıldı");

}  // namespace

// options_ is declared before timer_, so it is already filled when the timer is made from its
// clock.
ReconnectPolicy::ReconnectPolicy(Options options) : options_(std::move(options)), timer_(options_.clock->makeOneShot()) {}

ReconnectPolicy::~ReconnectPolicy() = default;

QDateTime ReconnectPolicy::now() const { return options_.now ? options_.now() : QDateTime::currentDateTime(); }

bool ReconnectPolicy::awaitingRestart(bool restarting) const {
  return restarting || (options_.bootDeadline && now() < *options_.bootDeadline);
}

void ReconnectPolicy::onSession(const Session& s) {
  if (s.connected) wasConnected_ = true;
  const QString error = s.error.value_or(QString());

  if (s.ended && (s.restarting || options_.bootDeadline) && !reconnectScheduled_) {
    // With no boot deadline the window starts now: a session ending at 10:00:00 gets a deadline of
    // 10:06:00.
    const QDateTime deadline = options_.bootDeadline.value_or(now().addSecs(kRestartWindow.count()));
    if (now() < deadline && !error.contains(kRefused)) {
      schedule(s.restarting ? kAfterRestart : kRetry, deadline);
      return;
    }
  }

  // A session that ends without an error text never reconnects by this rule.
  if (s.ended && wasConnected_ && !reconnectScheduled_ && s.error && !error.contains(kClosed) &&
      !error.contains(kRefused))
    schedule(kAfterDrop, std::nullopt);
}

void ReconnectPolicy::schedule(std::chrono::milliseconds delay, std::optional<QDateTime> deadline) {
  reconnectScheduled_ = true;
  scheduledDeadline_ = deadline;
  timer_->start(delay, [this, deadline] {
    if (options_.reconnect) options_.reconnect(deadline);
  });
}

}  // namespace kelo
