#pragma once

#include <memory>

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include "rtc/peer_connection.h"

namespace kelo::test {

// Two peer connections in one process that meet the way a host and a viewer
// do: descriptions and candidates cross as JSON text, candidates wait until
// the receiving side has the remote description.
class PeerPair {
 public:
  PeerPair();
  ~PeerPair();

  static QVariantMap configuration();

  // offerer creates an offer, the other side answers. Runs the event loop.
  void negotiate(bool hostOffers = true);
  bool waitConnected();
  void close();

  std::unique_ptr<rtc::PeerConnection> host;
  std::unique_ptr<rtc::PeerConnection> viewer;
  QList<std::shared_ptr<rtc::DataChannel>> viewerChannels;
  QList<rtc::TrackEvent> viewerTracks;
  QList<rtc::TrackEvent> hostTracks;
  QStringList hostStates;
  int hostEndOfCandidates = 0;
  int offers = 0;
  // Both sides append start-bitrate hints to their video fmtp lines before
  // setting and sending a description, as the sessions do.
  bool startBitrateHints = false;

 private:
  struct Side {
    rtc::PeerConnection* pc = nullptr;
    bool hasRemote = false;
    QList<QByteArray> waiting;  // candidates as JSON text
  };
  void wire(rtc::PeerConnection* from, Side& to);
  void deliver(Side& to, const QByteArray& json);
  Side hostSide_;
  Side viewerSide_;
};

}  // namespace kelo::test
