/*
 * Coalesces pointer moves: move() keeps only the newest position and arms the timer if it is idle.
 * When the timer fires, fire() sends that position on the move channel. flush() sends it at once
 * on the control channel, and cancel() drops it.
 */
#include "app/core/session/move_coalescer.h"

#include "app/core/protocol/input_msg.h"

namespace kelo {

MoveCoalescer::MoveCoalescer(SessionClock& clock, Send onMoveChannel, Send onControlChannel,
                             std::chrono::milliseconds window)
    : onMoveChannel_(std::move(onMoveChannel)),
      onControlChannel_(std::move(onControlChannel)),
      window_(window),
      timer_(clock.makeTimer([this] { fire(); })) {}

void MoveCoalescer::move(double x, double y) {
  pending_ = std::make_pair(x, y);
  // Not re-armed by later moves: the window runs from the first waiting move.
  if (!timer_->isActive()) timer_->start(window_);
}

void MoveCoalescer::fire() {
  timer_->stop();
  if (!pending_) return;
  // std::exchange empties pending_ before the send, so a move made from inside the callback arms a
  // new window instead of being lost or sent twice.
  const auto [x, y] = *std::exchange(pending_, std::nullopt);
  onMoveChannel_(InputMsg::move(x, y));
}

void MoveCoalescer::flush() {
  if (!pending_) return;
  timer_->stop();
  const auto [x, y] = *std::exchange(pending_, std::nullopt);
  onControlChannel_(InputMsg::move(x, y));
}

void MoveCoalescer::cancel() {
  timer_->stop();
  pending_.reset();
}

}  // namespace kelo
