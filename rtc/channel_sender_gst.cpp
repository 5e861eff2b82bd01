/*
 * A queue with one worker thread: send() appends under the mutex and starts the thread on the
 * first message, and run() takes items in FIFO order and hands them to webrtcbin outside the lock.
 * stop() ends the thread and drops what is left. Each message's shared counter rises by its size
 * when it is queued and falls when it is sent or dropped.
 */
#include "rtc/channel_sender_gst.h"

#include "rtc/rtc_log.h"

namespace kelo::rtc {

void ChannelSenderGst::send(GstWebRTCDataChannel* channel, QByteArray data, bool text,
                            std::shared_ptr<std::atomic<qint64>> queued) {
  std::lock_guard lock(mutex_);
  // After stop, a message is dropped without touching its counter.
  if (stopping_) return;
  *queued += data.size();
  items_.push_back(Item{GstRef<GstWebRTCDataChannel>::share(channel), std::move(data), text, std::move(queued)});
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  wake_.notify_one();
}

void ChannelSenderGst::run() {
  for (;;) {
    Item item;
    {
      std::unique_lock lock(mutex_);
      // stopping_ wins over pending items, which stay queued so that stop() can subtract them.
      wake_.wait(lock, [this] { return stopping_ || !items_.empty(); });
      if (stopping_) return;
      item = std::move(items_.front());
      items_.pop_front();
    }
    GError* error = nullptr;
    bool ok;
    if (item.text) {
      ok = gst_webrtc_data_channel_send_string_full(item.channel.get(), item.data.constData(), &error);
    } else {
      GBytes* bytes = g_bytes_new(item.data.constData(), gsize(item.data.size()));
      ok = gst_webrtc_data_channel_send_data_full(item.channel.get(), bytes, &error);
      g_bytes_unref(bytes);
    }
    *item.queued -= item.data.size();
    if (!ok) qCWarning(lcRtc) << "data channel send failed:" << (error ? error->message : "");
    g_clear_error(&error);
  }
}

void ChannelSenderGst::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
  // The worker has been joined, so items_ is read here without the lock.
  for (Item& item : items_) *item.queued -= item.data.size();
  items_.clear();
}

}  // namespace kelo::rtc
