#pragma once

#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <QByteArray>

#include "rtc/gst_ref.h"

namespace kelo::rtc {

// Hands data-channel messages to webrtcbin on a thread of its own: a send
// packetises, encrypts and writes the message in the calling thread, which
// must not be the main thread when files stream at tens of MB/s. One per
// connection, so messages of a channel keep their order.
class ChannelSenderGst {
 public:
  ChannelSenderGst() = default;
  ~ChannelSenderGst() { stop(); }
  ChannelSenderGst(const ChannelSenderGst&) = delete;
  ChannelSenderGst& operator=(const ChannelSenderGst&) = delete;

  // queued counts the message's bytes until webrtcbin has it.
  void send(GstWebRTCDataChannel* channel, QByteArray data, bool text, std::shared_ptr<std::atomic<qint64>> queued);
  // Drops what is still queued and ends the thread.
  void stop();

 private:
  struct Item {
    GstRef<GstWebRTCDataChannel> channel;
    QByteArray data;
    bool text;
    std::shared_ptr<std::atomic<qint64>> queued;
  };
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> items_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kelo::rtc
