#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QString>

#include "app/core/clock/session_clock.h"

namespace kelo {

// When a viewer page replaces itself by a fresh one (reconnects by itself).
//
// - A session that was connected and ended with an error reconnects after
//   kAfterDrop, unless the error says the request was refused ("reddedildi")
//   or the other side hung up ("kapatıldı").
// - After the host announced a restart, the page reconnects kAfterRestart
//   after the session ended, with a deadline kRestartWindow after that end;
//   the pages made with that deadline retry kRetry after each failed attempt,
//   until the deadline has passed. A refusal stops this too.
//
// A page schedules at most one reconnection; the fresh page starts with a new
// policy. The delay runs on a timer that goes with the policy, so a page that
// is gone never reconnects.
class ReconnectPolicy {
 public:
  static constexpr std::chrono::seconds kAfterDrop{2};
  static constexpr std::chrono::seconds kAfterRestart{30};
  static constexpr std::chrono::seconds kRetry{15};
  static constexpr std::chrono::seconds kRestartWindow{360};

  // What the policy reads of the page's session.
  struct Session {
    bool connected = false;  // state is connected
    bool ended = false;      // state is ended
    bool restarting = false;  // the host announced a restart
    std::optional<QString> error;  // the text that ended the session
  };

  struct Options {
    // The page's deadline for a restarting host; absent on pages not made by a
    // reconnection after a restart.
    std::optional<QDateTime> bootDeadline;
    // Replaces the page by a fresh one with that deadline (none: a plain reconnection).
    std::function<void(std::optional<QDateTime> bootDeadline)> reconnect;
    std::shared_ptr<SessionClock> clock = SessionClock::standard();
    std::function<QDateTime()> now;  // local clock; empty: the system clock
  };

  explicit ReconnectPolicy(Options options);
  ~ReconnectPolicy();
  ReconnectPolicy(const ReconnectPolicy&) = delete;
  ReconnectPolicy& operator=(const ReconnectPolicy&) = delete;

  // Called on every change of the session, before the page rebuilds: notes
  // that it has been connected, then schedules a reconnection after a restart
  // or after a drop, by the rules above.
  void onSession(const Session& session);

  const std::optional<QDateTime>& bootDeadline() const { return options_.bootDeadline; }
  bool wasConnected() const { return wasConnected_; }
  bool reconnectScheduled() const { return reconnectScheduled_; }
  // The scheduled reconnection's deadline (for a restart) once one is scheduled.
  const std::optional<QDateTime>& scheduledDeadline() const { return scheduledDeadline_; }

  // Whether the page shows that it waits for a restarting host: the host
  // announced a restart, or the page has a deadline that has not passed.
  bool awaitingRestart(bool restarting) const;

 private:
  QDateTime now() const;
  void schedule(std::chrono::milliseconds delay, std::optional<QDateTime> deadline);

  Options options_;
  std::unique_ptr<OneShotTimer> timer_;
  bool wasConnected_ = false;
  bool reconnectScheduled_ = false;
  std::optional<QDateTime> scheduledDeadline_;
};

}  // namespace kelo
