#pragma once

#include "app/core/session/viewer_session.h"

namespace kelo {

// Reaches a session's private handlers, for what the real road cannot produce
// on demand (a message the server would never pass on, a control message
// without a host behind it).
class ViewerSessionProbe {
 public:
  static QCoro::Task<> signal(ViewerSession& s, Json message) { return s.onSignal(std::move(message)); }
  static void event(ViewerSession& s, const Json& message) { s.chain_.push(message); }
  static void control(ViewerSession& s, const QString& text) { s.link_->dispatch(text); }
};

}  // namespace kelo
