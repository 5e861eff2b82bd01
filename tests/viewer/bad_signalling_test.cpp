// Signalling messages with keys missing or mistyped reach a host session and a
// viewer session, idle and in a session; neither crashes, and each goes on.
#include "tests/session/host_fixture.h"
#include "tests/viewer/bad_signalling.h"
#include "tests/viewer/viewer_session_probe.h"

namespace kelo::test {
namespace {

TEST_F(HostSessionTest, MalformedSignallingIsDroppedAndTheSessionGoesOn) {
  startReady();
  // What the host publishes for a request is decided by the readers' defaults.
  const auto messages = malformedSignalling();
  for (const Json& m : messages) server.push(m);
  client->pollNow();
  deliver(Json{{"t", "request"}, {"sid", "after"}});
  ASSERT_TRUE(waitUntil([&] { return !requests.empty() && requests.back().sid == QStringLiteral("after"); }));
  EXPECT_EQ(session->state(), HostState::ready);

  acceptNew(QStringLiteral("s1"));
  connectViewer();
  for (const Json& m : messages) {
    // The one message that ends a session by design is not malformed.
    if (m.value("t", Json()) == "ended" && m.value("sid", Json()) == "s1") continue;
    server.push(m);
  }
  client->pollNow();
  deliver(Json{{"t", "request"}, {"sid", "later"}});
  ASSERT_TRUE(waitUntil([&] { return requests.back().sid == QStringLiteral("later"); }));
  EXPECT_EQ(session->state(), HostState::inSession);
  deliver(Json{{"t", "ended"}, {"sid", "s1"}});
  ASSERT_TRUE(waitUntil([&] { return session->state() == HostState::ready; }));
}

TEST(ViewerBadSignalling, MalformedSignallingIsDroppedAndTheSessionGoesOn) {
  ViewerSession::Dependencies deps;
  deps.deviceKey = []() -> QCoro::Task<QString> { co_return QString(); };
  deps.reportUsage = [](std::chrono::milliseconds) {};
  FakePeerFactory peers;
  ViewerSession viewer(QStringLiteral("123456789"), QStringLiteral("Dizüstü"), std::nullopt, false, deps);
  runTask(ViewerSessionProbe::signal(viewer, Json{{"t", "pending"}, {"sid", "s"}, {"hostName", "Ofis"}}));
  runTask(ViewerSessionProbe::signal(viewer, Json{{"t", "accepted"}}));
  int failures = 0;
  for (const Json& m : malformedSignalling()) {
    const auto t = m.value("t", Json());
    // These end a session that is not connected, whatever their keys.
    if (t == "error" || t == "ended") continue;
    try {
      runTask(ViewerSessionProbe::signal(viewer, m));
    } catch (const std::exception&) {
      ++failures;  // dropped; the chain logs it and goes on
    }
  }
  EXPECT_GT(failures, 0);
  EXPECT_EQ(viewer.state(), ViewerState::waitingApproval);
  ASSERT_TRUE(viewer.peerConnection());
  // An "ended" whose reason is not a text is dropped; an "error" takes any code.
  EXPECT_THROW(runTask(ViewerSessionProbe::signal(viewer, Json{{"t", "ended"}, {"reason", 5}})), std::exception);
  EXPECT_EQ(viewer.state(), ViewerState::waitingApproval);
  runTask(ViewerSessionProbe::signal(viewer, Json{{"t", "error"}, {"code", Json::array({1})}}));
  EXPECT_EQ(viewer.state(), ViewerState::ended);
  EXPECT_EQ(viewer.error(), QStringLiteral("Hata: [1]"));
}

}  // namespace
}  // namespace kelo::test
