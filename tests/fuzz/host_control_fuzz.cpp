// The host session's handling of what a viewer sends: one elevated session,
// its channels open, takes every input as one text message on "ctl" and the
// same text on "mv".

#include <QTemporaryDir>

#include "app/core/session/host_session.h"
#include "app/core/signalling/signal_client.h"
#include "app/core/system/system_tools.h"
#include "app/platform/input_services.h"
#include "tests/fuzz/fuzz_consumers.h"
#include "tests/fuzz/session_harness.h"
#include "tests/support/fake_capture_sources.h"
#include "tests/support/fake_peer_connection.h"
#include "tests/support/idle_input_services.h"
#include "tests/support/manual_clock.h"

namespace kelo {

namespace {

using kelo::fuzz::check;

// Builds one host session that has accepted an elevated request and opened its channels, then
// feeds it inputs. A single instance serves the whole fuzzing run.
class Harness {
 public:
  Harness() {
    fuzz::ensureApplication();
    // "restart" from an elevated viewer is honoured: it must never reach the machine.
    SystemTools::setRestartCommand({QStringLiteral("true")});
    HostSession::Dependencies d;
    d.clock = clock;
    d.clipboard = std::make_shared<fuzz::MemoryClipboard>();
    d.capture = &capture;
    d.input = &input;
    // Records the connection the session makes, so the checks can compare it with
    // session->peer()->peerConnection().
    d.peerConnection = [this](const QVariantMap& c) {
      auto pc = std::make_unique<test::FakePeerConnection>(c);
      lastPc = pc.get();
      return pc;
    };
    d.signalClient = [] {
      SignalClient::Options o;
      o.url = QUrl(QStringLiteral("https://127.0.0.1:9/signal.php"));  // never asked
      return std::make_unique<SignalClient>(o);
    };
    d.reportUsage = [](std::chrono::milliseconds) {};
    d.files.folders.downloads = files.path();
    d.files.folders.temp = files.path();
    d.timings.restartDelay = std::chrono::milliseconds(0);
    session = std::make_unique<HostSession>(d);
    IncomingRequest request;
    request.sid = QStringLiteral("fuzz-session");
    request.viewerName = QStringLiteral("fuzz");
    // The second argument of accept marks the request as elevated. The task is run to its end
    // before the state is checked.
    fuzz::runUntilDone(session->accept(request, true));
    check(session->state() == HostState::inSession, "an elevated request builds a session");
    check(lastPc != nullptr && session->peer() && lastPc == session->peer()->peerConnection(), "the session made its connection");
    // Opening the fake channels and spinning the event loop once lets the session take them up
    // before they are looked up by name.
    lastPc->openChannels();
    QCoreApplication::processEvents();
    ctl = lastPc->channel(QStringLiteral("ctl"));
    mv = lastPc->channel(QStringLiteral("mv"));
    check(ctl && mv, "the session opened its channels");
    // Stops recording what the session sends on ctl, so replies do not pile up over a long run.
    ctl->recordSent = false;
  }

  void feed(std::string_view text) {
    const QString message = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // The same text goes to ctl and to mv, so one input exercises the handlers of both channels.
    ctl->receiveText(message);
    mv->receiveText(message);
    QCoreApplication::processEvents();
    // Moving the manual clock 700 ms between two event passes lets timers due by then fire, such
    // as the clipboard poll.
    clock->advance(std::chrono::milliseconds(700));  // a clipboard poll
    QCoreApplication::processEvents();
    // Whatever the input, the session must still be in session on the same connection afterwards.
    check(session->state() == HostState::inSession, "control messages never end a session");
    check(session->peer() && session->peer()->peerConnection() == lastPc, "control messages never replace the connection");
    afterInput(session->peer()->chat(), files);
  }

 private:
  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  test::FakeCaptureSources capture;
  test::IdleInputServices input;
  QTemporaryDir files;
  test::FakePeerConnection* lastPc = nullptr;
  std::unique_ptr<HostSession> session;
  std::shared_ptr<test::FakeDataChannel> ctl;
  std::shared_ptr<test::FakeDataChannel> mv;
  fuzz::AfterInput afterInput;
};

}  // namespace
}  // namespace kelo

KELO_FUZZ_CONSUMER(host_control) {
  // Made once and never deleted, so the session persists across inputs and is not torn down at
  // exit.
  static auto* harness = new kelo::Harness;
  harness->feed(text);
}
