#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QTimer>

#include "rtc/data_channel.h"

namespace kelo::rtc {

// Measures the connection's round trip with small echo messages on a data
// channel of its own. A peer that only receives media has no sender reports
// from which RTCP could give it the round trip, yet the viewer is the side
// that shows it.
//
// Both peers ping and both answer. A ping is "P" followed by an 8-byte token
// (the sender's clock in nanoseconds); the answer repeats it with "E". Only
// answers to tokens this side sent recently count, so the peer cannot make
// up a round trip.
class RttProbe : public QObject {
  Q_OBJECT
 public:
  using Clock = std::function<qint64()>;  // monotonic nanoseconds

  // The negotiated channel's id on both peers; the in-band channels count up
  // from 0, far below it.
  static constexpr int kChannelId = 1023;
  static constexpr int kMessageSize = 9;

  explicit RttProbe(std::shared_ptr<DataChannel> channel,
                    std::chrono::milliseconds interval = std::chrono::milliseconds(1000), Clock clock = {});

  // The latest measured round trip, in seconds.
  std::optional<double> roundTripSeconds() const { return rtt_; }
  // Sends a ping now (and so every interval while the channel is open).
  void ping();

 private:
  void onState(DataChannelState state);
  void onMessage(const QByteArray& data);

  std::shared_ptr<DataChannel> channel_;
  Clock clock_;
  QTimer timer_;
  std::deque<qint64> outstanding_;  // tokens sent and not answered, oldest first
  std::optional<double> rtt_;
};

}  // namespace kelo::rtc
