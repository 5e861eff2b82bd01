#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "rtc/types.h"

namespace kelo::rtc {

// An SCTP data channel of a peer connection. Messages and state changes are
// delivered on the main thread; nothing arrives after the connection closed.
class DataChannel : public QObject {
  Q_OBJECT
 public:
  // The largest message send() accepts.
  static constexpr qint64 kMaxMessageSize = 64 * 1024;

  ~DataChannel() override = default;

  virtual QString label() const = 0;
  virtual bool ordered() const = 0;
  virtual int maxRetransmits() const = 0;  // -1: no limit (reliable)
  virtual QString protocol() const = 0;
  virtual DataChannelState readyState() const = 0;
  // Bytes handed to send() and not yet passed to the transport.
  virtual qint64 bufferedAmount() const = 0;
  virtual qint64 bufferedAmountLowThreshold() const = 0;
  virtual void setBufferedAmountLowThreshold(qint64 bytes) = 0;
  // False when the channel is not open or the message is larger than kMaxMessageSize.
  virtual bool sendText(const QString& text) = 0;
  virtual bool sendBinary(const QByteArray& data) = 0;
  virtual void close() = 0;

 Q_SIGNALS:
  void stateChanged(kelo::rtc::DataChannelState state);
  void textMessage(const QString& text);
  void binaryMessage(const QByteArray& data);
  // The buffered amount fell to the low threshold.
  void bufferedAmountLow();
};

}  // namespace kelo::rtc
