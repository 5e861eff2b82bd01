/*
 * Wraps a webrtcbin data channel. attach() connects the channel's signals to static callbacks that
 * share one Link. Each callback reads its data on the GStreamer thread and posts a closure through
 * the bridge; on the main thread that closure reaches the wrapper only if the link is still active
 * and the wrapper still exists. The wrapper reads the channel's fixed properties once, tracks
 * readyState itself and passes sends to the connection's ChannelSenderGst. detach() clears active
 * once and disconnects the callbacks; release() also marks the wrapper closed.
 */
#include "rtc/data_channel_gst.h"

#include "rtc/rtc_log.h"

namespace kelo::rtc {

namespace {
// Any state other than open, closing or closed reads as connecting.
DataChannelState stateOf(GstWebRTCDataChannelState state) {
  switch (state) {
    case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN: return DataChannelState::open;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING: return DataChannelState::closing;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED: return DataChannelState::closed;
    default: return DataChannelState::connecting;
  }
}

DataChannelState readState(GstWebRTCDataChannel* channel) {
  GstWebRTCDataChannelState state{};
  g_object_get(channel, "ready-state", &state, nullptr);
  return stateOf(state);
}

using Link = DataChannelGst::Link;

// Copies the pointer, so a posted closure keeps the Link alive even after the handlers are
// disconnected.
std::shared_ptr<Link> linkOf(gpointer p) { return *static_cast<std::shared_ptr<Link>*>(p); }
}  // namespace

// GStreamer-thread callbacks, with a heap copy of the link's shared pointer as user data.
struct DataChannelCallbacks {
  static void post(const std::shared_ptr<Link>& link, std::function<void(DataChannelGst&)> fn) {
    // active is checked here to skip posting after detach, and again in the closure, because
    // detach can run between the post and its execution.
    if (!link->active) return;
    link->bridge->post([link, fn = std::move(fn)] {
      if (link->active && link->wrapper) fn(*link->wrapper);
    });
  }
  static void onState(GstWebRTCDataChannel* channel, GParamSpec*, gpointer p) {
    // The state is read when the signal fires, so the closure carries that value rather than
    // whatever the channel holds later.
    DataChannelState state = readState(channel);
    post(linkOf(p), [state](DataChannelGst& w) { w.updateState(state); });
  }
  static void onClose(GstWebRTCDataChannel*, gpointer p) {
    post(linkOf(p), [](DataChannelGst& w) { w.updateState(DataChannelState::closed); });
  }
  static void onText(GstWebRTCDataChannel*, gchar* text, gpointer p) {
    // The text is copied into a QString before posting, because the closure runs later on another
    // thread.
    QString s = QString::fromUtf8(text ? text : "");
    post(linkOf(p), [s](DataChannelGst& w) { Q_EMIT w.textMessage(s); });
  }
  static void onData(GstWebRTCDataChannel*, GBytes* bytes, gpointer p) {
    gsize size = 0;
    const void* data = bytes ? g_bytes_get_data(bytes, &size) : nullptr;
    // A null GBytes gives an empty QByteArray.
    QByteArray b(static_cast<const char*>(data), qsizetype(size));
    post(linkOf(p), [b](DataChannelGst& w) { Q_EMIT w.binaryMessage(b); });
  }
  static void onLow(GstWebRTCDataChannel*, gpointer p) {
    post(linkOf(p), [](DataChannelGst& w) { Q_EMIT w.bufferedAmountLow(); });
  }
};

std::shared_ptr<Link> DataChannelGst::attach(GstWebRTCDataChannel* channel, std::shared_ptr<GstBridge> bridge,
                                             std::shared_ptr<ChannelSenderGst> sender) {
  auto link = std::make_shared<Link>();
  link->bridge = std::move(bridge);
  link->sender = std::move(sender);
  link->channel = GstRef<GstWebRTCDataChannel>::share(channel);
  connectShared(channel, "notify::ready-state", G_CALLBACK(DataChannelCallbacks::onState), link);
  connectShared(channel, "on-close", G_CALLBACK(DataChannelCallbacks::onClose), link);
  connectShared(channel, "on-message-string", G_CALLBACK(DataChannelCallbacks::onText), link);
  connectShared(channel, "on-message-data", G_CALLBACK(DataChannelCallbacks::onData), link);
  connectShared(channel, "on-buffered-amount-low", G_CALLBACK(DataChannelCallbacks::onLow), link);
  return link;
}

DataChannelGst::DataChannelGst(std::shared_ptr<Link> link) : link_(std::move(link)) {
  // From now on, closures that run on the main thread reach this object; before this, a closure
  // finds no wrapper and does nothing.
  link_->wrapper = this;
  gchar* label = nullptr;
  gchar* protocol = nullptr;
  gboolean ordered = TRUE;
  gint maxRetransmits = -1;
  g_object_get(link_->channel.get(), "label", &label, "protocol", &protocol, "ordered", &ordered, "max-retransmits",
               &maxRetransmits, nullptr);
  label_ = QString::fromUtf8(label ? label : "");
  protocol_ = QString::fromUtf8(protocol ? protocol : "");
  ordered_ = ordered;
  maxRetransmits_ = maxRetransmits;
  g_free(label);
  g_free(protocol);
  state_ = readState(link_->channel.get());
}

DataChannelGst::~DataChannelGst() { release(); }

void DataChannelGst::release() {
  detach(*link_);
  state_ = DataChannelState::closed;
}

void DataChannelGst::detach(Link& link) {
  // exchange lets only the first call disconnect, so release() followed by the destructor
  // disconnects once.
  if (!link.active.exchange(false)) return;
  for (auto fn : {reinterpret_cast<gpointer>(DataChannelCallbacks::onState),
                  reinterpret_cast<gpointer>(DataChannelCallbacks::onClose),
                  reinterpret_cast<gpointer>(DataChannelCallbacks::onText),
                  reinterpret_cast<gpointer>(DataChannelCallbacks::onData),
                  reinterpret_cast<gpointer>(DataChannelCallbacks::onLow)}) {
    // Matches by function only, so all handlers using these five callbacks are removed whatever
    // their user data.
    g_signal_handlers_disconnect_matched(link.channel.get(), G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, fn, nullptr);
  }
}

void DataChannelGst::updateState(DataChannelState state) {
  // closed is final: no later state replaces it, and a repeated state emits nothing.
  if (state == state_ || state_ == DataChannelState::closed) return;
  state_ = state;
  Q_EMIT stateChanged(state_);
}

qint64 DataChannelGst::bufferedAmount() const {
  if (!link_->active) return 0;
  guint64 amount = 0;
  g_object_get(link_->channel.get(), "buffered-amount", &amount, nullptr);
  // Adds webrtcbin's own count to the bytes still waiting in the sender thread: for example, 10000
  // + 4096 gives 14096. After detach this is always 0.
  return qint64(amount) + link_->queued->load();
}

qint64 DataChannelGst::bufferedAmountLowThreshold() const {
  guint64 amount = 0;
  g_object_get(link_->channel.get(), "buffered-amount-low-threshold", &amount, nullptr);
  return qint64(amount);
}

void DataChannelGst::setBufferedAmountLowThreshold(qint64 bytes) {
  // A negative threshold is clamped to 0.
  g_object_set(link_->channel.get(), "buffered-amount-low-threshold", guint64(qMax<qint64>(0, bytes)), nullptr);
}

bool DataChannelGst::sendText(const QString& text) {
  QByteArray utf8 = text.toUtf8();
  // The limit applies to UTF-8 bytes, not characters: 40000 two-byte characters make 80000 bytes,
  // which is over 65536, so the message is rejected.
  if (!link_->active || state_ != DataChannelState::open || utf8.size() > kMaxMessageSize) return false;
  link_->sender->send(link_->channel.get(), std::move(utf8), true, link_->queued);
  return true;
}

bool DataChannelGst::sendBinary(const QByteArray& data) {
  if (!link_->active || state_ != DataChannelState::open || data.size() > kMaxMessageSize) return false;
  link_->sender->send(link_->channel.get(), data, false, link_->queued);
  return true;
}

void DataChannelGst::close() {
  // Only asks webrtcbin to close; state_ then changes through the on-close and ready-state
  // callbacks.
  if (link_->active && state_ != DataChannelState::closed) gst_webrtc_data_channel_close(link_->channel.get());
}

}  // namespace kelo::rtc
