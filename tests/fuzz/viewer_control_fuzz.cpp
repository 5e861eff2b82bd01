// The viewer session's handling of what the host sends on "ctl": one session,
// its control channel open, takes every input as one text message.

#include <QGuiApplication>
#include <QDir>
#include <QTemporaryDir>

#include "app/core/signal_client.h"
#include "app/core/viewer_session.h"
#include "tests/fuzz/fuzz_consumers.h"
#include "tests/support/fake_peer_connection.h"
#include "tests/support/manual_clock.h"
#include "tests/viewer/viewer_session_probe.h"

namespace kelo {

namespace {

using kelo::fuzz::check;

class MemoryClipboard : public SessionClipboard {
 public:
  std::optional<QString> text() override { return value; }
  void setText(const QString& t) override { value = t; }
  std::optional<QString> value;
};

// What the session's operations need and nothing that reaches beyond the process.
class Harness {
 public:
  Harness() {
    if (!QCoreApplication::instance()) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
      static int argc = 1;
      static char name[] = "viewer_control_fuzz";
      static char* argv[] = {name, nullptr};
      new QGuiApplication(argc, argv);
    }
    ViewerSession::Dependencies d;
    d.clock = clock;
    d.clipboard = std::make_shared<MemoryClipboard>();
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
    runUntilDone(ViewerSessionProbe::signal(*session, Json{{"t", "accepted"}}));
    auto* pc = qobject_cast<test::FakePeerConnection*>(session->peerConnection());
    check(pc != nullptr, "the session made its connection");
    ctl = std::make_shared<test::FakeDataChannel>(QStringLiteral("ctl"));
    ctl->recordSent = false;
    ctl->setState(rtc::DataChannelState::open);
    pc->emitDataChannel(ctl);
    auto file = std::make_shared<test::FakeDataChannel>(QStringLiteral("file"));
    file->recordSent = false;
    file->setState(rtc::DataChannelState::open);
    pc->emitDataChannel(file);
    ctl->receiveText(QStringLiteral(R"({"t":"screens","list":[],"locked":true})"));
    QCoreApplication::processEvents();
    check(session->state() == ViewerState::connected, "a locked host's screens connect the session");
  }

  void feed(std::string_view text) {
    ctl->receiveText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    QCoreApplication::processEvents();
    clock->advance(std::chrono::milliseconds(700));  // a clipboard poll
    check(session->state() == ViewerState::connected, "control messages never end a session");
    const auto& messages = session->chat().messages();
    if (!messages.isEmpty()) {
      const QString& last = messages.last().text();
      check(!last.isEmpty() && last.size() <= 4000, "a chat line is kept non-empty and at most 4000 units long");
    }
    if (++inputs % 256 == 0) {
      // Keep a long run small: the chat and the received files would only grow.
      session->chat().clear();
      QDir(files.path()).removeRecursively();
      QDir().mkpath(files.path());
    }
  }

 private:
  static void runUntilDone(QCoro::Task<> task) {
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<> {
      co_await std::move(task);
      done = true;
    };
    auto w = wrapper();
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  QTemporaryDir files;
  std::unique_ptr<ViewerSession> session;
  std::shared_ptr<test::FakeDataChannel> ctl;
  int inputs = 0;
};

}  // namespace
}  // namespace kelo

KELO_FUZZ_CONSUMER(viewer_control) {
  static auto* harness = new kelo::Harness;
  harness->feed(text);
}
