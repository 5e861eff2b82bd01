#pragma once

#include <gst/gst.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <memory>
#include <mutex>
#include <vector>

#include "rtc/channel_sender_gst.h"
#include "rtc/data_channel_gst.h"
#include "rtc/gst_bridge.h"
#include "rtc/gst_ref.h"
#include "rtc/track_gst.h"

namespace kelo::rtc {

class PeerConnectionGst;

// What arrives from the peer on one webrtcbin source pad. The streaming
// thread that decodes it reads the track; the main thread sets it.
struct IncomingMedia {
  std::mutex mutex;
  std::shared_ptr<TrackGst> track;  // set on the main thread
  QString kind;
  QString mimeType;
  guint ssrc = 0;
};

// Everything of a connection that webrtcbin's and the streaming threads
// touch. The callbacks get this (never the connection object) as user data;
// it lives as long as the longest of the connection and the handlers' last
// emission. What a callback has for the connection goes through the bridge
// to the main thread.
struct PeerContext {
  std::shared_ptr<GstBridge> bridge;
  std::shared_ptr<ChannelSenderGst> sender;
  GstRef<GstElement> pipeline;  // where received media gets its decoder

  // Every receiving branch and every data channel, also those whose event
  // never reached the connection, so that shutdown releases them all.
  void addIncoming(std::shared_ptr<IncomingMedia> incoming);
  void addLink(std::shared_ptr<DataChannelGst::Link> link);
  std::vector<std::shared_ptr<IncomingMedia>> incoming();
  // Hands over both lists (for shutdown); what arrives afterwards is kept
  // for nobody, so callers stop every thread that adds before taking.
  void take(std::vector<std::shared_ptr<IncomingMedia>>& incoming,
            std::vector<std::shared_ptr<DataChannelGst::Link>>& links);

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<IncomingMedia>> incoming_;
  std::vector<std::shared_ptr<DataChannelGst::Link>> links_;
};

// Connects the connection's handlers to webrtcbin and returns their ids, for
// disconnecting them all before the context's lists are released.
std::vector<gulong> connectPeerCallbacks(GstElement* webrtc, const std::shared_ptr<PeerContext>& context);

// A bus handler that logs errors and warnings of the connection's pipeline.
GstBusSyncReply logPeerBusMessage(GstBus* bus, GstMessage* message, gpointer);

}  // namespace kelo::rtc
