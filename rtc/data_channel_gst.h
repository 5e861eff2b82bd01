#pragma once

#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <memory>

#include <QPointer>

#include "rtc/channel_sender_gst.h"
#include "rtc/data_channel.h"
#include "rtc/gst_bridge.h"
#include "rtc/gst_ref.h"

namespace kelo::rtc {

// A data channel of webrtcbin. Its GStreamer callbacks go through the
// connection's bridge to the main thread.
class DataChannelGst : public DataChannel {
  Q_OBJECT
 public:
  // What the GStreamer callbacks of one channel share with its wrapper.
  struct Link {
    std::shared_ptr<GstBridge> bridge;
    std::shared_ptr<ChannelSenderGst> sender;
    GstRef<GstWebRTCDataChannel> channel;
    // Bytes handed to send() that the sender thread has not passed on yet.
    std::shared_ptr<std::atomic<qint64>> queued = std::make_shared<std::atomic<qint64>>(0);
    std::atomic<bool> active{true};
    QPointer<DataChannelGst> wrapper;  // main thread only
  };

  // Connects the channel's callbacks; safe on any thread, so that an incoming
  // channel loses no message before its wrapper exists. Takes a reference.
  static std::shared_ptr<Link> attach(GstWebRTCDataChannel* channel, std::shared_ptr<GstBridge> bridge,
                                      std::shared_ptr<ChannelSenderGst> sender);

  explicit DataChannelGst(std::shared_ptr<Link> link);
  ~DataChannelGst() override;

  QString label() const override { return label_; }
  bool ordered() const override { return ordered_; }
  int maxRetransmits() const override { return maxRetransmits_; }
  QString protocol() const override { return protocol_; }
  DataChannelState readyState() const override { return state_; }
  qint64 bufferedAmount() const override;
  qint64 bufferedAmountLowThreshold() const override;
  void setBufferedAmountLowThreshold(qint64 bytes) override;
  bool sendText(const QString& text) override;
  bool sendBinary(const QByteArray& data) override;
  void close() override;

  GstWebRTCDataChannel* gstChannel() const { return link_->channel.get(); }
  // Main thread: the connection closed; nothing is delivered any more.
  void release();
  // Disconnects the callbacks of a channel (with or without a wrapper).
  static void detach(Link& link);

 private:
  void updateState(DataChannelState state);

  std::shared_ptr<Link> link_;
  QString label_;
  bool ordered_ = true;
  int maxRetransmits_ = -1;
  QString protocol_;
  DataChannelState state_ = DataChannelState::connecting;
  friend struct DataChannelCallbacks;
};

}  // namespace kelo::rtc
