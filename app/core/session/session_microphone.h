#pragma once

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "rtc/capture_sources.h"
#include "rtc/media_stream.h"
#include "rtc/peer_connection.h"
#include "rtc/types.h"

namespace kelo {

// A session's own microphone, sent to its peer. The first switch captures it,
// adds its track to the connection and offers that (renegotiation); every
// later switch only mutes or unmutes the track.
//
// The state lives apart from the object, so that a switch still awaiting the
// capture or the offer when its session goes touches nothing freed.
class SessionMicrophone {
 public:
  enum class Toggle {
    Switched,      // on() changed
    NoMicrophone,  // there is no microphone to capture; nothing changed
    Unchanged,     // a switch was already starting, or the session went meanwhile
  };

  // `gone` says whether the session or its connection ended while the switch
  // waited; `sendOffer` carries the renegotiation offer to the peer and is
  // called only while not gone. Fails with rtc::RtcError when the offer
  // fails; the captured microphone is then stopped, not kept.
  QCoro::Task<Toggle> toggle(rtc::CaptureSources& capture, rtc::PeerConnection* connection,
                              std::function<bool()> gone,
                              std::function<void(const rtc::SessionDescription&)> sendOffer);

  bool on() const { return state_->on; }
  std::shared_ptr<rtc::MediaStream> stream() const { return state_->stream; }
  // For the session's release: the stream to stop (or null); off from now on.
  std::shared_ptr<rtc::MediaStream> release();

 private:
  struct State {
    bool on = false;
    bool starting = false;
    std::shared_ptr<rtc::MediaStream> stream;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kelo
