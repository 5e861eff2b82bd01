/*
 * Passes messages between two joined in-memory channels. send() appends to inFlight_ and raises
 * buffered_, then arms one zero-delay timer. deliverNext takes the whole batch, lowers buffered_
 * per message and hands each one to the peer through arrive(). While holdArrivals is set, messages
 * are parked in arrivals_ instead. While hold_ is set, nothing leaves inFlight_ until
 * holdDelivery(false) or deliverHeld().
 */
#include "tests/support/fake_data_channel.h"

#include <QTimer>

namespace kelo::test {

FakeDataChannel::FakeDataChannel(QString label, rtc::DataChannelInit init)
    : label_(std::move(label)), init_(std::move(init)) {}

FakeDataChannel::~FakeDataChannel() = default;

void FakeDataChannel::join(FakeDataChannel& a, FakeDataChannel& b) {
  a.peer_ = &b;
  b.peer_ = &a;
}

bool FakeDataChannel::sendText(const QString& text) { return send({false, text.toUtf8()}); }

bool FakeDataChannel::sendBinary(const QByteArray& data) { return send({true, data}); }

bool FakeDataChannel::send(Sent message) {
  // A closed, connecting or oversized send is refused before anything is recorded.
  if (state_ != rtc::DataChannelState::open || message.data.size() > kMaxMessageSize) return false;
  if (recordSent) sent << message;
  // An unjoined channel only records, and its buffered amount stays 0.
  if (!peer_) return true;
  buffered_ += message.data.size();
  inFlight_ << std::move(message);
  // deliveryArmed_ keeps a single timer pending; sends made before it fires join the same batch.
  if (!hold_ && !deliveryArmed_) {
    deliveryArmed_ = true;
    QTimer::singleShot(0, this, &FakeDataChannel::deliverNext);
  }
  return true;
}

void FakeDataChannel::deliverNext() {
  deliveryArmed_ = false;
  if (hold_) return;
  QList<Sent> batch;
  batch.swap(inFlight_);
  for (const Sent& m : batch) {
    // The signal fires only on crossing the threshold. With threshold 100, buffered 150 and
    // messages of 30 and 40, buffered_ goes to 120 and then to 80, so it fires once, after the
    // second message.
    const bool wasAbove = buffered_ > lowThreshold_;
    buffered_ -= m.data.size();
    // Once anything is parked, later messages queue behind it so that order holds.
    if (holdArrivals_ || !arrivals_.isEmpty())
      arrivals_ << m;
    else
      arrive(m);
    if (wasAbove && buffered_ <= lowThreshold_) Q_EMIT bufferedAmountLow();
  }
}

void FakeDataChannel::arrive(const Sent& m) {
  // Messages to a peer that is gone or not open are dropped.
  if (!peer_ || peer_->state_ != rtc::DataChannelState::open) return;
  if (m.binary)
    peer_->receiveBinary(m.data);
  else
    peer_->receiveText(QString::fromUtf8(m.data));
}

void FakeDataChannel::holdArrivals(bool hold) {
  holdArrivals_ = hold;
  if (hold) return;
  // The parked messages arrive on a later turn, and only if holding was not switched back on in
  // between.
  QTimer::singleShot(0, this, [this] {
    if (holdArrivals_) return;
    QList<Sent> held;
    held.swap(arrivals_);
    for (const Sent& m : held) arrive(m);
  });
}

void FakeDataChannel::holdDelivery(bool hold) {
  hold_ = hold;
  if (!hold_) deliverHeld();
}

void FakeDataChannel::deliverHeld() {
  if (inFlight_.isEmpty() || deliveryArmed_) return;
  deliveryArmed_ = true;
  QTimer::singleShot(0, this, &FakeDataChannel::deliverNext);
}

void FakeDataChannel::close() {
  // The peer's close() calls back into this one; state is already closed by then, so this guard
  // ends the recursion.
  if (state_ == rtc::DataChannelState::closed) return;
  inFlight_.clear();
  arrivals_.clear();
  buffered_ = 0;
  setState(rtc::DataChannelState::closed);
  if (peer_) peer_->close();
}

// Unlike close(), no stateChanged is emitted and the peer is not told.
void FakeDataChannel::release() {
  inFlight_.clear();
  arrivals_.clear();
  buffered_ = 0;
  state_ = rtc::DataChannelState::closed;
  peer_ = nullptr;
}

void FakeDataChannel::setState(rtc::DataChannelState state) {
  if (state == state_) return;
  state_ = state;
  Q_EMIT stateChanged(state);
}

QStringList FakeDataChannel::sentTexts() const {
  QStringList out;
  for (const Sent& m : sent)
    if (!m.binary) out << QString::fromUtf8(m.data);
  return out;
}

QList<QByteArray> FakeDataChannel::sentBinaries() const {
  QList<QByteArray> out;
  for (const Sent& m : sent)
    if (m.binary) out << m.data;
  return out;
}

}  // namespace kelo::test
