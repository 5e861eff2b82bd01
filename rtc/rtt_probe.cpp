/*
 * Runs the echo protocol on its data channel. While the channel is open, a timer pings with the
 * current clock reading as the token and remembers that token. Pings from the peer are echoed back
 * at once. An 'E' reply is matched against the remembered tokens, and the clock difference becomes
 * the round trip.
 */
#include "rtc/rtt_probe.h"

#include <QtEndian>
#include <algorithm>

namespace kelo::rtc {

namespace {
// When answers never come, the oldest tokens are dropped so that at most 16 are kept.
constexpr size_t kMaxOutstanding = 16;
// Replies older than 60 s are not counted as a round trip.
constexpr qint64 kMaxRoundTripNs = 60'000'000'000;

qint64 steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

QByteArray message(char kind, qint64 token) {
  QByteArray m(RttProbe::kMessageSize, Qt::Uninitialized);
  m[0] = kind;
  // Bytes 1 to 8 hold the token in little-endian order after the kind byte, which makes the 9
  // bytes of kMessageSize.
  qToLittleEndian<qint64>(token, m.data() + 1);
  return m;
}
}  // namespace

RttProbe::RttProbe(std::shared_ptr<DataChannel> channel, std::chrono::milliseconds interval, Clock clock)
    : channel_(std::move(channel)), clock_(clock ? std::move(clock) : Clock(steadyNs)) {
  timer_.setInterval(interval);
  connect(&timer_, &QTimer::timeout, this, &RttProbe::ping);
  connect(channel_.get(), &DataChannel::stateChanged, this, &RttProbe::onState);
  connect(channel_.get(), &DataChannel::binaryMessage, this, &RttProbe::onMessage);
  // The channel may already be open; no stateChanged would then follow, so the current state is
  // applied once here.
  onState(channel_->readyState());
}

void RttProbe::onState(DataChannelState state) {
  if (state == DataChannelState::open) {
    // A repeated "open" neither restarts the timer nor sends an extra ping.
    if (!timer_.isActive()) {
      timer_.start();
      ping();
    }
  } else {
    timer_.stop();
  }
}

void RttProbe::ping() {
  const qint64 token = clock_();
  // A token that failed to send is not remembered, so nothing can match it.
  if (!channel_->sendBinary(message('P', token))) return;
  outstanding_.push_back(token);
  if (outstanding_.size() > kMaxOutstanding) outstanding_.pop_front();
}

void RttProbe::onMessage(const QByteArray& data) {
  if (data.size() != kMessageSize) return;
  const qint64 token = qFromLittleEndian<qint64>(data.constData() + 1);
  if (data[0] == 'P') {
    channel_->sendBinary(message('E', token));
    return;
  }
  if (data[0] != 'E') return;
  auto it = std::find(outstanding_.begin(), outstanding_.end(), token);
  if (it == outstanding_.end()) return;
  // Older pings than this one are answered late or lost; forget them too.
  outstanding_.erase(outstanding_.begin(), it + 1);
  const qint64 elapsed = clock_() - token;
  // Readings out of order, or beyond the 60 s bound, leave the previous round trip standing.
  if (elapsed < 0 || elapsed > kMaxRoundTripNs) return;
  rtt_ = double(elapsed) / 1e9;
}

}  // namespace kelo::rtc
