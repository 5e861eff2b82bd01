#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "base/json.h"
#include "app/core/signalling/signal_client.h"
#include "rtc/peer_connection.h"
#include "rtc/video_renderer.h"

namespace kelo::test {

// Signalling clients of the given server, for a session's dependencies.
std::function<std::unique_ptr<SignalClient>()> signalClientsOf(QUrl url);

// A viewer made of the signalling client and the WebRTC layer, as far as a
// host needs one: it asks for a connection, answers the host's offers (over
// signalling and, when the host renegotiates, over "ctl"), trickles candidates
// and shows the video in an offscreen renderer.
class TestViewer : public QObject {
  Q_OBJECT
 public:
  explicit TestViewer(QUrl signalUrl, QObject* parent = nullptr);
  ~TestViewer() override;

  // Says hello and sends "connect" for the host's ID.
  QCoro::Task<> connectTo(QString hostId, bool fileOnly = false);
  // Sends "bye" and closes the connection.
  QCoro::Task<> hangUp();

  // The "t" of every signalling message received, in order ("ended:bye",
  // "error:locked" with the reason or code).
  QStringList events;
  std::optional<QString> sid;  // from "pending"
  bool accepted = false;
  std::unique_ptr<rtc::PeerConnection> pc;
  std::shared_ptr<rtc::DataChannel> channel(const QString& label) const;
  // Control messages from the host, in order.
  std::vector<Json> control;
  std::vector<Json> controlOfType(const char* type) const;
  int tracks = 0;
  rtc::VideoRenderer renderer;

  // Milliseconds from `since` to the first rendered frame; -1 before it.
  void markFrom(const QElapsedTimer& since) { since_ = since; }
  qint64 firstFrameMs() const { return firstFrameMs_; }
  // Milliseconds from `since` to named steps: "offer", "answer", "connected", "track".
  QMap<QString, qint64> marks;

 private:
  void onEvent(const Json& message);
  QCoro::Task<> runChain();
  QCoro::Task<> handle(Json message);
  QCoro::Task<> answer(rtc::SessionDescription offer, bool overControl);
  void onControl(const QString& text);
  void mark(const char* step);

  SignalClient client_;
  std::deque<Json> inbox_;
  bool chainRunning_ = false;
  QList<std::shared_ptr<rtc::DataChannel>> channels_;
  std::vector<rtc::IceCandidate> pendingRemote_;  // candidates before the offer
  bool haveRemote_ = false;
  bool answered_ = false;                          // the first answer went out
  std::vector<rtc::IceCandidate> pendingLocal_;    // own candidates until then
  std::optional<QElapsedTimer> since_;
  qint64 firstFrameMs_ = -1;
};

}  // namespace kelo::test
