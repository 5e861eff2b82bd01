#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/core/signalling/signal_client.h"
#include "app/core/session/viewer_session.h"
#include "base/async.h"
#include "tests/support/signal_server_process.h"
#include "tests/support/fake_capture_sources.h"
#include "tests/support/fake_peer_connection.h"
#include "tests/support/manual_clock.h"
#include "tests/support/qt_test_main.h"
#include "tests/support/test_tls.h"
#include "tests/viewer/viewer_session_probe.h"

namespace kelo {

namespace test {

// A clipboard of one session's own.
class TestClipboard : public SessionClipboard {
 public:
  std::optional<QString> value;
  QStringList writes;    // every text the session put on it
  int reads = 0;
  bool failing = false;  // reads as no text, writes nothing
  std::optional<QString> text() override {
    ++reads;
    return failing ? std::nullopt : value;
  }
  void setText(const QString& text) override {
    if (failing) return;
    value = text;
    writes << text;
  }
};

// The real kelo-signal on loopback with a certificate authority of its own,
// one per test program; KELO_SIGNAL_URL and KELO_CA_FILE point the program's
// signalling clients at it.
class SignalServerEnvironment {
 public:
  static SignalServerEnvironment& instance();
  // listen: "127.0.0.1:PORT" to come back on the port of an earlier start.
  bool start(const QStringList& settings = {}, const QString& listen = QStringLiteral("127.0.0.1:0"));
  void stop() { server_.stop(); }
  // Ends the server at once, as a crash would.
  void kill() { server_.kill(); }
  QUrl url() const { return server_.url(); }
  bool running() const { return server_.url().isValid(); }
  const TestTls& tls() const { return tls_; }

 private:
  TestTls tls_;
  QTemporaryDir data_;
  SignalServerProcess server_;
};

// A host played by the test: a SignalClient of its own that registers and
// answers requests, and an in-memory peer connection joined to the viewer's
// (both made through FakePeerFactory) that offers video and the three channels.
class ScriptedHost {
 public:
  explicit ScriptedHost(QString name = QStringLiteral("Ofis"));
  ~ScriptedHost();

  // Registers; the device ID, or an empty text.
  QString registerHost();
  const QString& id() const { return id_; }

  std::vector<Json> events;
  // Waits for the n-th message of this type (1 = the first) and returns it.
  std::optional<Json> waitFor(const char* type, int n = 1);
  int count(const char* type) const;
  void send(const Json& message) { client_->send(message); }
  void accept(const QString& sid);
  void reject(const QString& sid, std::optional<QString> reason = std::nullopt);
  void bye(const QString& sid);

  // After accept(): makes the connection with its channels (and a video
  // track unless videoWidth is 0) and sends the offer.
  void offer(const QString& sid, int videoWidth = 1280);
  FakePeerConnection* pc() const { return pc_; }
  std::shared_ptr<FakeDataChannel> channel(const char* label) const;
  // What the viewer sent on a channel, as JSON (texts that are not JSON are kept as strings).
  std::vector<Json> received(const char* label) const;
  std::vector<Json> receivedOfType(const char* label, const char* type) const;
  // Sends a control message on "ctl" from the host's end.
  void sendCtl(const Json& message);

 private:
  void onEvent(const Json& message);

  QString name_;
  QString id_;
  std::unique_ptr<SignalClient> client_;
  std::unique_ptr<rtc::PeerConnection> owned_;
  FakePeerConnection* pc_ = nullptr;
  QMap<QString, QList<QByteArray>> received_;
};

// A ViewerSession over a real kelo-signal, in-memory peer connections, a
// manual clock, a clipboard and microphone of its own, and received files in a
// temporary folder.
class ViewerSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();

  FakePeerFactory peers;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<TestClipboard> clipboard = std::make_shared<TestClipboard>();
  FakeCaptureSources capture;
  QTemporaryDir downloads;
  std::vector<std::chrono::milliseconds> usage;
  ViewerSession::Timings timings;

  std::unique_ptr<ScriptedHost> host;
  std::unique_ptr<ViewerSession> viewer;
  QStringList notices;
  int changes = 0;

  void SetUp() override;
  void TearDown() override;

  ViewerSession::Dependencies dependencies();
  std::unique_ptr<ViewerSession> makeViewer(const QString& id, std::optional<QString> password = std::nullopt,
                                            bool fileOnly = false);
  // A registered host and a viewer asking for it, up to the host's request; returns the sid.
  QString requestSession(std::optional<QString> password = std::nullopt, bool fileOnly = false);
  // The whole road: request, acceptance, offer, answer; the viewer is connected.
  QString connectSession(int videoWidth = 1280, bool fileOnly = false);
  bool waitState(ViewerState state);
  FakePeerConnection* viewerPc() const;
};

}  // namespace test
}  // namespace kelo
