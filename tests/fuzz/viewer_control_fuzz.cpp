// The viewer session's handling of what the host sends on "ctl": one session,
// its control channel open, takes every input as one text message.

#include <QTemporaryDir>

#include "app/core/signalling/signal_client.h"
#include "app/core/session/viewer_session.h"
#include "tests/fuzz/fuzz_consumers.h"
#include "tests/fuzz/session_harness.h"
#include "tests/support/fake_peer_connection.h"
#include "tests/support/manual_clock.h"
#include "tests/viewer/viewer_session_probe.h"

namespace kelo {

namespace {

using kelo::fuzz::check;

// What the session's operations need and nothing that reaches beyond the process.
class Harness {
 public:
  // Builds a connected viewer session. An "accepted" signal makes the session create its fake
  // connection, open fake "ctl" and "file" channels are announced on that connection, and a
  // screens message from a locked host completes the connection.
  Harness() {
    fuzz::ensureApplication();
    ViewerSession::Dependencies d;
    d.clock = clock;
    d.clipboard = std::make_shared<fuzz::MemoryClipboard>();
    d.peerConnection = [](const QVariantMap& c) { return std::make_unique<test::FakePeerConnection>(c); };
    d.signalClient = [] {
      SignalClient::Options o;
      o.url = QUrl(QStringLiteral("https://127.0.0.1:9/signal.php"));  // never asked
      return std::make_unique<SignalClient>(o);
    };
    d.deviceKey = []() -> QCoro::Task<QString> { co_return QString(); };
    d.reportUsage = [](std::chrono::milliseconds) {};
    d.files.folders.downloads = files.path();
    d.files.folders.temp = files.path();
    session = std::make_unique<ViewerSession>(QStringLiteral("123456789"), QStringLiteral("fuzz"), std::nullopt,
                                              false, d);
    // ViewerSessionProbe hands a signalling message straight to the session, and "accepted" is
    // what makes it create the peer connection checked next.
    fuzz::runUntilDone(ViewerSessionProbe::signal(*session, Json{{"t", "accepted"}}));
    auto* pc = qobject_cast<test::FakePeerConnection*>(session->peerConnection());
    check(pc != nullptr, "the session made its connection");
    ctl = std::make_shared<test::FakeDataChannel>(QStringLiteral("ctl"));
    ctl->recordSent = false;
    ctl->setState(rtc::DataChannelState::open);
    pc->emitDataChannel(ctl);
    // The file channel is announced as well, but the harness keeps no handle to it, since inputs
    // arrive on ctl alone.
    auto file = std::make_shared<test::FakeDataChannel>(QStringLiteral("file"));
    file->recordSent = false;
    file->setState(rtc::DataChannelState::open);
    pc->emitDataChannel(file);
    ctl->receiveText(QStringLiteral(R"({"t":"screens","list":[],"locked":true})"));
    QCoreApplication::processEvents();
    check(session->state() == ViewerState::connected, "a locked host's screens connect the session");
  }

  void feed(std::string_view text) {
    // Each input is one text message on ctl, and the event pass lets the session handle it.
    ctl->receiveText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    QCoreApplication::processEvents();
    // Moves the manual clock on by 700 ms per input, so time-driven work such as the clipboard
    // poll comes due as inputs go by.
    clock->advance(std::chrono::milliseconds(700));  // a clipboard poll
    // No control message may take the session out of the connected state.
    check(session->state() == ViewerState::connected, "control messages never end a session");
    afterInput(session->chat(), files);
  }

 private:
  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  QTemporaryDir files;
  std::unique_ptr<ViewerSession> session;
  std::shared_ptr<test::FakeDataChannel> ctl;
  fuzz::AfterInput afterInput;
};

}  // namespace
}  // namespace kelo

KELO_FUZZ_CONSUMER(viewer_control) {
  // One session serves the whole run and is never deleted, so state carries over from input to
  // input.
  static auto* harness = new kelo::Harness;
  harness->feed(text);
}
