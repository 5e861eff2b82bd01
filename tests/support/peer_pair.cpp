/*
 * Connects two in-process peer connections as host and viewer. The constructor wires each
 * connection's iceCandidate signal to the opposite Side, and fills public lists with the viewer's
 * channels and tracks and the host's tracks and states. negotiate() runs the offer/answer exchange
 * to completion through runTask, passing each description through JSON text. Candidates that
 * arrive before a side has its remote description are queued in that Side and delivered right
 * after it is set.
 */
#include "tests/support/peer_pair.h"

#include "tests/support/event_loop.h"

namespace kelo::test {

namespace {
// Descriptions travel as compact JSON objects holding type and sdp.
QByteArray toJson(const rtc::SessionDescription& d) {
  return QJsonDocument(QJsonObject{{QStringLiteral("type"), d.type}, {QStringLiteral("sdp"), d.sdp}})
      .toJson(QJsonDocument::Compact);
}
rtc::SessionDescription descriptionFrom(const QByteArray& json) {
  QJsonObject o = QJsonDocument::fromJson(json).object();
  return {o.value(QStringLiteral("type")).toString(), o.value(QStringLiteral("sdp")).toString()};
}
// Appends the hints to every "a=fmtp:" line of a video payload type.
rtc::SessionDescription withStartBitrate(rtc::SessionDescription d) {
  // Example: inside an "m=video" section, "a=rtpmap:96 VP8/90000" collects type 96, and "a=fmtp:96
  // …" gets both bitrate hints appended; audio types are left alone.
  QStringList lines = d.sdp.split(QStringLiteral("\r\n"));
  QStringList videoTypes;
  bool video = false;
  for (const QString& l : lines) {
    // Each m= line starts a new media section, and only rtpmap lines inside video sections are
    // collected.
    if (l.startsWith(QLatin1String("m="))) video = l.startsWith(QLatin1String("m=video"));
    if (video && l.startsWith(QLatin1String("a=rtpmap:")) && l.contains(QLatin1Char(' ')))
      videoTypes << l.mid(9).section(QLatin1Char(' '), 0, 0);
  }
  for (QString& l : lines) {
    // A line that already has a start bitrate is left as it is, so applying this twice adds
    // nothing.
    if (l.startsWith(QLatin1String("a=fmtp:")) && videoTypes.contains(l.mid(7).section(QLatin1Char(' '), 0, 0)) &&
        !l.contains(QLatin1String("x-google-start-bitrate")))
      l += QStringLiteral(";x-google-start-bitrate=6000;x-google-min-bitrate=600");
  }
  d.sdp = lines.join(QStringLiteral("\r\n"));
  return d;
}
}  // namespace

QVariantMap PeerPair::configuration() {
  // Every candidate is 127.0.0.1, also when the tests run outside their network namespace.
  qputenv("KELO_ICE_LOOPBACK_ONLY", "1");
  return {{QStringLiteral("iceServers"), QVariantList{}},
          {QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")},
          {QStringLiteral("bundlePolicy"), QStringLiteral("max-bundle")},
          {QStringLiteral("rtcpMuxPolicy"), QStringLiteral("require")}};
}

PeerPair::PeerPair()
    : host(rtc::PeerConnection::create(configuration())),
      viewer(rtc::PeerConnection::create(configuration())) {
  // The Side structs hold raw pointers into the unique_ptrs above, so those connections must
  // outlive any use of the sides.
  hostSide_.pc = host.get();
  viewerSide_.pc = viewer.get();
  wire(host.get(), viewerSide_);
  wire(viewer.get(), hostSide_);
  QObject::connect(viewer.get(), &rtc::PeerConnection::dataChannel,
                   [this](std::shared_ptr<rtc::DataChannel> c) { viewerChannels << c; });
  QObject::connect(viewer.get(), &rtc::PeerConnection::track, [this](const rtc::TrackEvent& e) { viewerTracks << e; });
  QObject::connect(host.get(), &rtc::PeerConnection::track, [this](const rtc::TrackEvent& e) { hostTracks << e; });
  QObject::connect(host.get(), &rtc::PeerConnection::connectionStateChanged,
                   [this](rtc::PeerConnectionState s) { hostStates << rtc::toString(s); });
}

PeerPair::~PeerPair() { close(); }

void PeerPair::close() {
  if (host) runTask(host->close());
  if (viewer) runTask(viewer->close());
}

void PeerPair::wire(rtc::PeerConnection* from, Side& to) {
  // to refers to a member Side, which lives as long as this PeerPair.
  QObject::connect(from, &rtc::PeerConnection::iceCandidate, [this, from, &to](const rtc::IceCandidate& c) {
    // A candidate with no text marks the end of gathering, and only the host's ends are counted.
    if (!c.candidate) {
      if (from == host.get()) ++hostEndOfCandidates;
      return;  // the end of candidates is not sent
    }
    QJsonObject o{{QStringLiteral("candidate"), *c.candidate},
                  {QStringLiteral("sdpMid"), c.sdpMid ? QJsonValue(*c.sdpMid) : QJsonValue()},
                  {QStringLiteral("sdpMLineIndex"), c.sdpMLineIndex ? QJsonValue(*c.sdpMLineIndex) : QJsonValue()}};
    QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
    // Until negotiate() sets the receiver's remote description, the JSON is held in its waiting
    // list.
    if (!to.hasRemote)
      to.waiting << json;
    else
      deliver(to, json);
  });
}

void PeerPair::deliver(Side& to, const QByteArray& json) {
  QJsonObject o = QJsonDocument::fromJson(json).object();
  rtc::IceCandidate c;
  c.candidate = o.value(QStringLiteral("candidate")).toString();
  // sdpMid and sdpMLineIndex are set only when present, matching the null values wire() writes for
  // absent ones.
  if (o.value(QStringLiteral("sdpMid")).isString()) c.sdpMid = o.value(QStringLiteral("sdpMid")).toString();
  if (o.value(QStringLiteral("sdpMLineIndex")).isDouble()) c.sdpMLineIndex = o.value(QStringLiteral("sdpMLineIndex")).toInt();
  runTask(to.pc->addIceCandidate(c));
}

void PeerPair::negotiate(bool hostOffers) {
  Side& offerer = hostOffers ? hostSide_ : viewerSide_;
  Side& answerer = hostOffers ? viewerSide_ : hostSide_;
  ++offers;
  auto offer = runTask(offerer.pc->createOffer());
  if (startBitrateHints) offer = withStartBitrate(offer);
  runTask(offerer.pc->setLocalDescription(offer));
  // The answerer gets a copy parsed back from JSON, not the offer object itself.
  runTask(answerer.pc->setRemoteDescription(descriptionFrom(toJson(offer))));
  answerer.hasRemote = true;
  // std::exchange empties the queue before delivery, so no queued candidate is delivered twice.
  for (const QByteArray& json : std::exchange(answerer.waiting, {})) deliver(answerer, json);
  auto answer = runTask(answerer.pc->createAnswer());
  if (startBitrateHints) answer = withStartBitrate(answer);
  runTask(answerer.pc->setLocalDescription(answer));
  runTask(offerer.pc->setRemoteDescription(descriptionFrom(toJson(answer))));
  offerer.hasRemote = true;
  for (const QByteArray& json : std::exchange(offerer.waiting, {})) deliver(offerer, json);
}

bool PeerPair::waitConnected() {
  return waitUntil([this] {
    return host->connectionState() == rtc::PeerConnectionState::connected &&
           viewer->connectionState() == rtc::PeerConnectionState::connected;
  });
}

}  // namespace kelo::test
