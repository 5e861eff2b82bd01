/*
 * Turns the peer-connection and data-channel state enums into their lowercase W3C names. Each
 * switch covers every enumerator, so the empty string after it is returned only for a value
 * outside the enum.
 */
#include "rtc/types.h"

namespace kelo::rtc {

QString toString(PeerConnectionState state) {
  switch (state) {
    // The W3C spelling of the first state is "new", which the enumerator cannot use.
    case PeerConnectionState::initial: return QStringLiteral("new");
    case PeerConnectionState::connecting: return QStringLiteral("connecting");
    case PeerConnectionState::connected: return QStringLiteral("connected");
    case PeerConnectionState::disconnected: return QStringLiteral("disconnected");
    case PeerConnectionState::failed: return QStringLiteral("failed");
    case PeerConnectionState::closed: return QStringLiteral("closed");
  }
  return {};
}

QString toString(DataChannelState state) {
  switch (state) {
    case DataChannelState::connecting: return QStringLiteral("connecting");
    case DataChannelState::open: return QStringLiteral("open");
    case DataChannelState::closing: return QStringLiteral("closing");
    case DataChannelState::closed: return QStringLiteral("closed");
  }
  return {};
}

}  // namespace kelo::rtc
