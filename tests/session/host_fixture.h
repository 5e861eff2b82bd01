#pragma once

#include <memory>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/core/session/host_session.h"
#include "app/core/signalling/signal_client.h"
#include "tests/support/fake_capture_sources.h"
#include "tests/session/fake_signal_server.h"
#include "tests/session/scripted_host_program.h"
#include "tests/support/fake_peer_connection.h"
#include "tests/support/manual_clock.h"
#include "tests/support/qt_test_main.h"

namespace kelo::test {

// The clipboard of one session's own.
class MemoryClipboard : public SessionClipboard {
 public:
  std::optional<QString> value;
  std::optional<QString> text() override { return value; }
  void setText(const QString& text) override { value = text; }
};

// What every host-session test program needs once: an unlocked keyring on a
// private bus (the host's token lives there), a certificate authority the
// signalling client trusts, and a restart command that restarts nothing.
void installHostTestEnvironment();
QStringList harmlessRestart();
const QString& testCertFile();
const QString& testKeyFile();

// A HostSession over fakes: a signalling server the test plays, in-memory
// peer connections, displays that capture nothing, a scripted host program,
// and a key-value store and token of its own.
class HostSessionTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  FakeSignalServer server{testCertFile(), testKeyFile()};
  ScriptedHostProgram program;
  std::shared_ptr<FakeCaptureSources> capture = std::make_shared<FakeCaptureSources>();
  std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
  std::vector<std::chrono::milliseconds> usage;  // reported session lengths
  std::shared_ptr<SessionClock> clock;           // null: the standard clock
  FakePeerFactory peers;
  HostSession::Timings timings = shortTimings();
  std::unique_ptr<HostSession> session;
  SignalClient* client = nullptr;  // the session's own
  std::unique_ptr<FakePeerConnection> viewer;  // the viewer's end once connectViewer() ran
  std::shared_ptr<FakeDataChannel> hostCtl;    // the host's "ctl" of the last connected session

  std::vector<IncomingRequest> requests;
  QStringList cancelled;
  int changes = 0;

  static HostSession::Timings shortTimings();

  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<HostSession> makeSession();
  // A new session (the old one deleted) with its streams recorded.
  void newSession();
  // Starts and waits until registered.
  void startReady();
  // Queues a message for the host and has its client poll at once.
  void deliver(const Json& message);
  // A viewer's request through the server, as the session publishes it.
  IncomingRequest request(const QString& sid, bool fileOnly = false);
  // Request and acceptance; returns the request.
  IncomingRequest acceptNew(const QString& sid, bool elevated = false);
  // Starts an acceptance without waiting for it; the flag turns true when it ends.
  std::shared_ptr<bool> acceptInBackground(const IncomingRequest& request, bool elevated = false);
  FakePeerConnection* hostPc() const { return peers.last(); }
  // The running peer session's ID; none while no peer session runs.
  std::optional<QString> runningSid() const;
  // Answers the host's offer from an in-memory viewer joined to the host's
  // connection; its channels arrive open.
  void connectViewer();
  // The control messages the host sent, oldest first, as JSON.
  std::vector<Json> controlSent() const;
  std::vector<Json> controlSentOfType(const char* type) const;
  // A control message from the viewer on "ctl" (or another channel).
  void fromViewer(const QString& text, const char* label = "ctl");
  // Has the session's timers run on a clock the test advances (a new session).
  std::shared_ptr<ManualClock> useManualClock();
  // Returns once everything the session asked of the host program before has
  // reached it: the program answers in order, so one more call answered is enough.
  void programRoundTrip();
  // Waits until a message of this type is among what the host sent on signalling.
  bool waitSent(const char* type, size_t count = 1);
};

}  // namespace kelo::test
