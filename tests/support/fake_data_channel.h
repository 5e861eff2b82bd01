#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>

#include "rtc/data_channel.h"
#include "rtc/types.h"

namespace kelo::test {

// A data channel in memory. Alone it records what is sent; two of them joined
// by join() carry each other's messages, delivered on a later turn of the event
// loop and in order, with a buffered amount that falls as the other end takes
// them, so that flow control behaves as it does on a real channel.
class FakeDataChannel : public rtc::DataChannel {
  Q_OBJECT
 public:
  struct Sent {
    bool binary = false;
    QByteArray data;  // UTF-8 for text
  };

  explicit FakeDataChannel(QString label = QStringLiteral("fake"), rtc::DataChannelInit init = {});
  ~FakeDataChannel() override;

  // Joins two channels; each one's sends arrive at the other.
  static void join(FakeDataChannel& a, FakeDataChannel& b);

  QString label() const override { return label_; }
  bool ordered() const override { return init_.ordered; }
  int maxRetransmits() const override { return init_.maxRetransmits.value_or(-1); }
  QString protocol() const override { return init_.protocol; }
  rtc::DataChannelState readyState() const override { return state_; }
  qint64 bufferedAmount() const override { return buffered_; }
  qint64 bufferedAmountLowThreshold() const override { return lowThreshold_; }
  void setBufferedAmountLowThreshold(qint64 bytes) override { lowThreshold_ = qMax<qint64>(0, bytes); }
  bool sendText(const QString& text) override;
  bool sendBinary(const QByteArray& data) override;
  // Closes both ends, as a real channel does.
  void close() override;
  // The connection closed: the state becomes closed without an event, as on a
  // real connection, after which nothing is delivered.
  void release();

  const rtc::DataChannelInit& init() const { return init_; }
  // Changes the state and tells the listeners (no event when unchanged).
  void setState(rtc::DataChannelState state);
  // A message from the other side, delivered at once.
  void receiveText(const QString& text) { Q_EMIT textMessage(text); }
  void receiveBinary(const QByteArray& data) { Q_EMIT binaryMessage(data); }

  // Everything sent while open, in order (while recordSent is true: a
  // benchmark moving hundreds of megabytes keeps nothing).
  QList<Sent> sent;
  bool recordSent = true;
  QStringList sentTexts() const;
  QList<QByteArray> sentBinaries() const;
  // While true, joined sends stay buffered until release() (a slow peer).
  void holdDelivery(bool hold);
  // Delivers what is held.
  void deliverHeld();
  // While true, joined sends leave this channel's queue as usual (its
  // buffered amount falls, as when the transport has taken them) but arrive
  // at the other end only once released, in order: another channel of the
  // same connection overtakes this one, as "ctl" overtakes "file" on a real
  // connection.
  void holdArrivals(bool hold);
  qsizetype heldArrivals() const { return arrivals_.size(); }

 private:
  bool send(Sent message);
  void deliverNext();
  void arrive(const Sent& message);

  QString label_;
  rtc::DataChannelInit init_;
  rtc::DataChannelState state_ = rtc::DataChannelState::connecting;
  qint64 buffered_ = 0;
  qint64 lowThreshold_ = 0;
  QPointer<FakeDataChannel> peer_;
  QList<Sent> inFlight_;
  QList<Sent> arrivals_;
  bool holdArrivals_ = false;
  bool hold_ = false;
  bool deliveryArmed_ = false;
};

}  // namespace kelo::test
