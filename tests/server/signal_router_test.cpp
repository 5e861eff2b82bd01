/*
 * Tests the signalling router on the fixture's in-memory registry and hand-moved clock. A host
 * registers for a nine-digit ID and token. A viewer connects by ID, which queues "pending" for the
 * viewer and "request" for the host. After the host accepts, signals pass both ways until a "bye",
 * a reject or an expiry ends the session. Messages reach a client only when it polls, so each test
 * polls to observe them. Expiry happens through advance() followed by expire(), or through a late
 * poll. Rate limits apply per client, per address, per target and per address-and-target pair.
 */
#include <algorithm>
#include <map>
#include <regex>

#include "tests/server/router_fixture.h"

namespace kelo::server::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The helpers build a session up to a known stage and drain every queue they fill, so a test
// starts with nothing waiting at either end.
class SignalRouterTest : public RouterFixture {
 protected:
  // A host, a viewer and the session between them, up to "pending"/"request".
  struct Pair {
    Host host;
    std::string viewer;
    std::string sid;
  };
  // Registers a fresh host, has a fresh viewer connect, and keeps the sid from the viewer's
  // "pending". The host's one queued request is consumed here. If "pending" is missing, the sid
  // stays empty and later expectations fail instead of reading out of range.
  Pair requested() {
    Pair p{newHost(), router->hello(), {}};
    auto pending = send(p.viewer, connectTo(p.host.id));
    EXPECT_EQ(pending.size(), 1u);
    if (!pending.empty()) p.sid = pending[0].value("sid", "");
    EXPECT_EQ(poll(p.host.client).size(), 1u);  // the request
    return p;
  }
  // The host's accept returns nothing to the host itself. Only the viewer is told, and its
  // "accepted" is drained here.
  Pair accepted() {
    Pair p = requested();
    EXPECT_TRUE(send(p.host.client, withSid("accept", p.sid)).empty());
    EXPECT_EQ(poll(p.viewer).size(), 1u);  // "accepted"
    return p;
  }
};

// The ID is exactly nine decimal digits and the token is 64 lowercase hex digits. holderOf maps
// the ID to the client that registered it, and a second registration gets a different ID.
TEST_F(SignalRouterTest, RegisterMakesNineDigitIdAndLongToken) {
  Host h = newHost();
  EXPECT_TRUE(std::regex_match(h.id, std::regex("[0-9]{9}")));
  EXPECT_TRUE(std::regex_match(h.token, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(router->holderOf(h.id), h.client);
  EXPECT_NE(newHost().id, h.id);
}

TEST_F(SignalRouterTest, WholeRoadOfOneSession) {
  Host host = newHost("Ofis");
  const std::string viewer = router->hello();

  // The viewer's "pending" already carries the host's registered name, before the host has seen
  // anything.
  auto in = send(viewer, connectTo(host.id, "Ev"));
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0]["t"], "pending");
  const std::string sid = in[0]["sid"];
  EXPECT_EQ(in[0]["hostName"], "Ofis");

  in = poll(host.client);
  ASSERT_EQ(in.size(), 1u);
  // The request passes the viewer's name as viewerName and the auth object unchanged.
  EXPECT_EQ(in[0], (Json{{"t", "request"}, {"sid", sid}, {"viewerName", "Ev"},
                         {"auth", {{"dev", "devkey"}, {"pw", "proof"}}}}));

  // Messages in one poll are applied in order. Because the accept comes first, the two signals
  // after it pass; a signal sent before acceptance is dropped (see
  // SignalWaitsForTheHostsAcceptance).
  Json out = Json::array();
  out.push_back(withSid("accept", sid));
  out.push_back(signal(sid, {{"sdp", "v=0 offer"}, {"type", "offer"}}));
  out.push_back(signal(sid, {{"candidate", "candidate:1"}, {"sdpMid", nullptr}, {"sdpMLineIndex", nullptr}}));
  EXPECT_TRUE(poll(host.client, out).empty());

  in = poll(viewer);
  // The viewer receives "accepted" and then both signals in the order sent. Null fields inside
  // data arrive as null.
  ASSERT_EQ(in.size(), 3u);
  EXPECT_EQ(in[0]["t"], "accepted");
  EXPECT_EQ(in[1], signal(sid, {{"sdp", "v=0 offer"}, {"type", "offer"}}));
  EXPECT_EQ(in[2]["data"]["candidate"], "candidate:1");
  EXPECT_TRUE(in[2]["data"]["sdpMid"].is_null());

  out = Json::array();
  out.push_back(signal(sid, {{"sdp", "v=0 answer"}, {"type", "answer"}}));
  out.push_back(signal(sid, {{"candidate", "candidate:2"}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}}));
  poll(viewer, out);
  in = poll(host.client);
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(in[0]["data"]["type"], "answer");
  EXPECT_EQ(in[1]["data"]["sdpMLineIndex"], 0);

  // Either member's "bye" ends the session. The peer is told with reason "bye", and the session
  // count drops to zero.
  send(host.client, withSid("bye", sid));
  in = poll(viewer);
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0], (Json{{"t", "ended"}, {"sid", sid}, {"reason", "bye"}}));
  EXPECT_EQ(router->sessionCount(), 0u);

  // The sid is gone: nothing passes any more.
  send(viewer, signal(sid, {{"candidate", "late"}}));
  EXPECT_TRUE(poll(host.client).empty());
}

// A name that is not a string and an auth that is not an object are left out of the request. The
// request itself is still delivered with its sid.
TEST_F(SignalRouterTest, RequestCarriesOnlyWellTypedNameAndAuth) {
  Host host = newHost();
  const std::string viewer = router->hello();
  send(viewer, Json{{"t", "connect"}, {"id", host.id}, {"name", 5}, {"auth", "not an object"}});
  auto in = poll(host.client);
  ASSERT_EQ(in.size(), 1u);
  EXPECT_FALSE(in[0].contains("viewerName"));
  EXPECT_FALSE(in[0].contains("auth"));
  EXPECT_TRUE(in[0]["sid"].is_string());
}

// Only the exact, case-sensitive reason "locked" reaches the viewer as sent. A missing reason, or
// any other value, becomes "rejected". After the reject, a late accept for the same sid reaches no
// one.
TEST_F(SignalRouterTest, RejectTellsTheViewerWhy) {
  struct Case {
    Json reason;
    const char* expected;
  } cases[] = {{"locked", "locked"}, {nullptr, "rejected"}, {"busy", "rejected"}, {"LOCKED", "rejected"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason.dump());
    Pair p = requested();
    Json reject = withSid("reject", p.sid);
    if (!c.reason.is_null()) reject["reason"] = c.reason;
    send(p.host.client, reject);
    auto in = poll(p.viewer);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0], (Json{{"t", "ended"}, {"sid", p.sid}, {"reason", c.expected}}));
    send(p.host.client, withSid("accept", p.sid));
    EXPECT_TRUE(poll(p.viewer).empty());
  }
  EXPECT_EQ(router->sessionCount(), 0u);
}

TEST_F(SignalRouterTest, ConnectToNoLiveHostIsOffline) {
  // The host never polls, so moving past expiry and sweeping removes it. Its ID then counts as
  // offline like any unknown one.
  Host gone = newHost();
  advance(settings.expiry + milliseconds(1));
  router->expire();
  const std::string viewer = router->hello();
  // An unknown ID, the expired host's ID, a number and null all get the same "offline" error, and
  // none creates a session.
  for (const Json& id : {Json("123456789"), Json(gone.id), Json(123456789), Json(nullptr)}) {
    SCOPED_TRACE(id.dump());
    Json connect = connectTo("x");
    connect["id"] = id;
    auto in = send(viewer, connect);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0], (Json{{"t", "error"}, {"code", "offline"}}));
  }
  EXPECT_EQ(router->sessionCount(), 0u);
}

// A viewer's "bye" before acceptance withdraws the request. The host's "ended" carries no reason.
TEST_F(SignalRouterTest, ViewerAbandoningARequestWithdrawsItAtTheHost) {
  Pair p = requested();
  send(p.viewer, withSid("bye", p.sid));
  auto in = poll(p.host.client);
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0], (Json{{"t", "ended"}, {"sid", p.sid}}));
  EXPECT_EQ(router->sessionCount(), 0u);
}

// A signal before acceptance is dropped rather than held. An accept from the viewer is ignored,
// since only the host can accept.
TEST_F(SignalRouterTest, SignalWaitsForTheHostsAcceptance) {
  Pair p = requested();
  send(p.viewer, signal(p.sid, {{"sdp", "early"}, {"type", "offer"}}));
  send(p.viewer, withSid("accept", p.sid));  // only the host accepts
  EXPECT_TRUE(poll(p.host.client).empty());
  EXPECT_TRUE(poll(p.viewer).empty());
}

// A client that is not a member of the session can neither accept, signal, reject nor end it.
// Nothing reaches either member, and the session remains.
TEST_F(SignalRouterTest, ThirdClientCannotReachASession) {
  Pair p = requested();
  const std::string intruder = router->hello();
  Json out = Json::array();
  out.push_back(withSid("accept", p.sid));
  out.push_back(signal(p.sid, {{"sdp", "evil"}, {"type", "offer"}}));
  out.push_back(Json{{"t", "reject"}, {"sid", p.sid}, {"reason", "locked"}});
  out.push_back(withSid("bye", p.sid));
  EXPECT_TRUE(poll(intruder, out).empty());
  EXPECT_TRUE(poll(p.host.client).empty());
  EXPECT_TRUE(poll(p.viewer).empty());
  EXPECT_EQ(router->sessionCount(), 1u);

  // The session still works for its own members, and still refuses the intruder once accepted.
  send(p.host.client, withSid("accept", p.sid));
  ASSERT_EQ(poll(p.viewer).size(), 1u);
  send(intruder, signal(p.sid, {{"candidate", "evil"}}));
  EXPECT_TRUE(poll(p.viewer).empty());
  EXPECT_TRUE(poll(p.host.client).empty());
}

// Expiry is tested here, on the test's clock, and not against the running
// server, where a loaded machine would let the polling side expire too.
TEST_F(SignalRouterTest, SilentMemberEndsItsSessionsWithPeerLeft) {
  // Only the viewers poll halfway through. By the sweep, the hosts have been silent for expiry + 1
  // ms, while the viewers have been silent for only half that plus 1 ms.
  Pair active = accepted();
  Pair pending = requested();
  // Only the viewers keep polling.
  advance(settings.expiry / 2);
  poll(active.viewer);
  poll(pending.viewer);
  advance(settings.expiry / 2 + milliseconds(1));
  router->expire();

  // Both sessions end for the viewers with "peer_left", the accepted one and the one still pending
  // alike.
  for (const auto& [viewer, sid] : {std::pair{active.viewer, active.sid}, std::pair{pending.viewer, pending.sid}}) {
    auto in = poll(viewer);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0], (Json{{"t", "ended"}, {"sid", sid}, {"reason", "peer_left"}}));
  }
  // The expired host's client is gone: its poll yields no value, and its ID is no longer held by
  // anyone.
  EXPECT_FALSE(router->poll(active.host.client, "192.0.2.1", Json::array()).has_value());
  EXPECT_FALSE(router->holderOf(active.host.id).has_value());
  EXPECT_EQ(router->sessionCount(), 0u);
}

// No sweep runs. The viewer has been silent for expiry + 1 ms, so its own poll is refused and the
// host is told at once. One client, the host, is left.
TEST_F(SignalRouterTest, PollAfterExpiryBeforeTheSweepIsRefused) {
  Pair p = accepted();
  advance(settings.expiry / 2);
  poll(p.host.client);
  advance(settings.expiry / 2 + milliseconds(1));
  // No sweep has run: the late poll itself finds the viewer gone and tells its peer.
  EXPECT_FALSE(router->poll(p.viewer, "192.0.2.1", Json::array()).has_value());
  auto in = poll(p.host.client);
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0], (Json{{"t", "ended"}, {"sid", p.sid}, {"reason", "peer_left"}}));
  EXPECT_EQ(router->clientCount(), 1u);
}

// With the right token, the ID moves to the new client, and the new name is what viewers see. The
// old client gets no more requests.
TEST_F(SignalRouterTest, RenewingAnIdNeedsItsToken) {
  Host first = newHost();
  const std::string again = router->hello();
  auto in = send(again, Json{{"t", "register"}, {"id", first.id}, {"token", first.token}, {"name", "Yeni"}});
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0]["id"], first.id);
  // The new client holds the ID now; the old one no longer gets its requests.
  EXPECT_EQ(router->holderOf(first.id), again);
  const std::string viewer = router->hello();
  auto pending = send(viewer, connectTo(first.id));
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0]["hostName"], "Yeni");
  EXPECT_TRUE(poll(first.client).empty());
  EXPECT_EQ(poll(again).size(), 1u);

  const std::string thief = router->hello();
  // A short token, null, a number, and the right token with one extra character all fail. The
  // reply never carries the ID, and the holder stays the same.
  for (const Json& token : {Json("0000"), Json(nullptr), Json(42), Json(first.token + "0")}) {
    SCOPED_TRACE(token.dump());
    in = send(thief, Json{{"t", "register"}, {"id", first.id}, {"token", token}, {"name", "Hırsız"}});
    ASSERT_EQ(in.size(), 1u);
    EXPECT_NE(in[0]["id"], first.id);
    EXPECT_EQ(router->holderOf(first.id), again);
  }
}

// Messages waiting for the ID follow it to the new client: the viewer's signal and the late
// request come first, in the order they were queued, and "registered" comes last.
TEST_F(SignalRouterTest, HostReconnectingKeepsItsSessionsAndWaitingMessages) {
  Pair running = accepted();
  // The host loses the server; meanwhile its viewer sends a candidate and a new request comes.
  send(running.viewer, signal(running.sid, {{"candidate", "c"}}));
  const std::string late = router->hello();
  auto pending = send(late, connectTo(running.host.id));
  ASSERT_EQ(pending.size(), 1u);

  const std::string again = router->hello();
  auto in = send(again, Json{{"t", "register"}, {"id", running.host.id}, {"token", running.host.token}, {"name", "x"}});
  ASSERT_EQ(in.size(), 3u);
  EXPECT_EQ(in[0]["t"], "signal");
  EXPECT_EQ(in[1]["t"], "request");
  EXPECT_EQ(in[2]["t"], "registered");

  // The old client expiring ends nothing; the new one speaks for both sessions.
  advance(settings.expiry / 2);
  poll(again);
  poll(running.viewer);
  poll(late);
  advance(settings.expiry / 2 + milliseconds(1));
  router->expire();
  EXPECT_TRUE(poll(running.viewer).empty());
  send(again, withSid("accept", pending[0]["sid"]));
  EXPECT_EQ(poll(late).at(0)["t"], "accepted");
  send(again, withSid("bye", running.sid));
  EXPECT_EQ(poll(running.viewer).at(0), (Json{{"t", "ended"}, {"sid", running.sid}, {"reason", "bye"}}));
}

// Asking for a new ID while already holding one releases the old ID: holderOf finds nobody for it.
TEST_F(SignalRouterTest, ReRegisteringReleasesTheOldId) {
  Host h = newHost();
  send(h.client, Json{{"t", "register"}, {"id", nullptr}, {"token", nullptr}, {"name", "x"}});
  EXPECT_FALSE(router->holderOf(h.id).has_value());
}

TEST_F(SignalRouterTest, ConnectAttemptsAreLimitedPerClientAddressAndTarget) {
  // Each limit is set to 3, and every case varies what the four attempts share. In the first case,
  // client and address are the same each time. In the second, only the address is the same. In the
  // third, only the target is the same, with the address alternating between two. In every case
  // the fourth attempt is refused.
  settings.connectsPerClient = 3;
  settings.connectsPerAddress = 3;
  settings.connectsPerTarget = 3;
  // With a ten-minute expiry, the host stays registered while the clock moves by minutes without
  // it polling.
  settings.expiry = std::chrono::minutes(10);  // the case moves the clock by minutes
  make();
  enum Vary { kSameClient, kSameAddressOnly, kSameTargetOnly };
  for (Vary vary : {kSameClient, kSameAddressOnly, kSameTargetOnly}) {
    SCOPED_TRACE(vary);
    advance(seconds(61));  // fresh windows for every case
    Host host = newHost();
    const std::string client = router->hello();
    std::vector<std::string> codes;
    for (int i = 0; i < 4; ++i) {
      const std::string viewer = vary == kSameClient ? client : router->hello();
      // The device's budget: two addresses by turns (an address new to the device would still get through).
      const std::string address = vary == kSameTargetOnly ? "198.51.100." + std::to_string(i % 2) : "203.0.113.7";
      auto in = send(viewer, connectTo(host.id), address);
      ASSERT_EQ(in.size(), 1u);
      codes.push_back(in[0]["t"] == "pending" ? "pending" : in[0].value("code", ""));
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"pending", "pending", "pending", "rate_limited"}));
    // Only the three attempts that got "pending" reached the host. The refused one was never
    // queued.
    EXPECT_EQ(poll(host.client).size(), 3u);
    // A minute later the window has moved on.
    advance(seconds(60));
    router->expire();
    poll(host.client);
    auto in = send(client, connectTo(host.id), "203.0.113.7");
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0]["t"], "pending");
  }
}

TEST_F(SignalRouterTest, RefusedAttemptsDoNotUseUpADevicesBudget) {
  Host host = newHost();
  // One client floods a device from one address; only the attempts within its
  // own limits count for the device.
  const std::string attacker = router->hello();
  // Of the hundred attempts, only those within the client's and address's own limits count toward
  // the device.
  for (int i = 0; i < 100; ++i) send(attacker, connectTo(host.id), "203.0.113.66");
  // The address's own budget is spent, so even a fresh client from it is refused.
  EXPECT_EQ(send(router->hello(), connectTo(host.id), "203.0.113.66").at(0)["code"], "rate_limited");
  // Three other addresses still get through, which shows the refused attempts took nothing from
  // the device's budget.
  for (int i = 0; i < 3; ++i) {
    auto in = send(router->hello(), connectTo(host.id), "198.51.100." + std::to_string(i));
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0]["t"], "pending");
  }
}

TEST_F(SignalRouterTest, NewIdsAreLimitedPerAddressAndClientButRenewalIsNot) {
  // Up to 3 new IDs per address and 2 per client. Renewing a known ID is counted by neither limit.
  settings.newIdsPerAddress = 3;
  settings.newIdsPerClient = 2;
  make();
  const Json anew = Json{{"t", "register"}, {"id", nullptr}, {"token", nullptr}, {"name", "x"}};
  auto answer = [&](const std::string& client, const Json& message, const std::string& address) {
    auto in = send(client, message, address);
    EXPECT_EQ(in.size(), 1u);
    // Each answer is reduced to "registered", the error code, or an empty string when there is no
    // reply.
    return in.empty() ? std::string() : in[0]["t"] == "registered" ? std::string("registered") : in[0].value("code", "");
  };
  const long long before = registry.deviceCount();
  struct Case {
    const char* name;
    bool sameClient;
    std::vector<std::string> expected;
  } cases[] = {
      {"one client", true, {"registered", "registered", "rate_limited"}},
      {"one address", false, {"registered", "registered", "registered", "rate_limited"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Moving the clock an hour gives each case fresh budgets.
    advance(std::chrono::hours(1));  // full budgets for every case
    const std::string client = router->hello();
    std::vector<std::string> got;
    for (std::size_t i = 0; i < c.expected.size(); ++i)
      got.push_back(answer(c.sameClient ? client : router->hello(), anew, "203.0.113.9"));
    EXPECT_EQ(got, c.expected);
    // Another address still registers after the first address is refused.
    EXPECT_EQ(answer(router->hello(), anew, "198.51.100.9"), "registered");
  }
  // The device count rises by 7: the 2 from the single client and the 3 from the single address,
  // plus one more from the other address in each case.
  EXPECT_EQ(registry.deviceCount(), before + 2 + 3 + 2);
  // A known device comes back under its ID whatever the budgets say.
  Host known = newHost();
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(answer(router->hello(), Json{{"t", "register"}, {"id", known.id}, {"token", known.token}, {"name", "x"}},
                     "192.0.2.1"),
              "registered");
}

TEST_F(SignalRouterTest, HostileTargetsAreOfflineAndNeverKeys) {
  const std::string viewer = router->hello();
  // A 100000-digit ID, an eight-digit one and one with a letter all get the plain "offline" reply.
  for (const std::string& id : {std::string(100000, '7'), std::string("12345678"), std::string("12345678x")}) {
    auto in = send(viewer, connectTo(id));
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0], (Json{{"t", "error"}, {"code", "offline"}}));
  }
}

TEST_F(SignalRouterTest, FloodOfRefusalsAndDropsIsLoggedOnceWithItsCount) {
  // Two queued messages at most, and connect limits high enough that six requests from six
  // addresses all reach the queue.
  settings.maxQueuedMessages = 2;
  settings.connectsPerTarget = 100;
  settings.connectsPerAddress = 100;
  settings.connectsPerAddressAndTarget = 100;
  make();
  std::vector<std::string> lines;
  ServerLog::setSink([&](const std::string& line) { lines.push_back(line); });
  auto count = [&](const std::string& part) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  Host host = newHost();
  for (int i = 0; i < 6; ++i) send(router->hello(), connectTo(host.id), "198.51.100." + std::to_string(i));
  // Four of the six requests find the queue full. The first overflow logs one line, and no drop
  // count is written before the host polls.
  EXPECT_EQ(count("queue full"), 1);
  EXPECT_EQ(count("dropped"), 0);
  EXPECT_EQ(poll(host.client).size(), 2u);
  // The host's poll collects the two queued requests, and the four dropped ones are reported in a
  // single line that names the device.
  EXPECT_EQ(count("dropped 4 messages for device " + host.id), 1);

  const std::string flooder = router->hello();
  // The per-address-and-target limit stays at 100, so the refusals here come from the per-client
  // limit, as the summary line names it.
  for (int i = 0; i < 30; ++i) send(flooder, connectTo(host.id), "203.0.113.1");
  EXPECT_EQ(count("connect refused"), 1);
  advance(std::chrono::seconds(61));
  router->expire();
  // Ten refusals in all: the first logged on its own, and nine counted into the summary written
  // once the minute is over.
  EXPECT_EQ(count("connect refused: attempts per client (9 more times"), 1);
  ServerLog::setSink({});
}

TEST_F(SignalRouterTest, QueueOfAClientThatDoesNotCollectIsBounded) {
  // Five queued messages at most. The three extra requests out of eight are dropped, not kept for
  // later.
  settings.maxQueuedMessages = 5;
  settings.connectsPerTarget = 100;
  settings.connectsPerAddress = 100;
  make();
  Host host = newHost();
  for (int i = 0; i < 8; ++i) send(router->hello(), connectTo(host.id), "198.51.100." + std::to_string(i));
  EXPECT_EQ(poll(host.client).size(), 5u);
  // Collected: room again.
  send(router->hello(), connectTo(host.id));
  EXPECT_EQ(poll(host.client).size(), 1u);
}

TEST_F(SignalRouterTest, UnknownTypesAndClientsAreHarmless) {
  const std::string c = router->hello();
  // Incoming messages whose types the router does not handle from a client are ignored without a
  // reply. A poll for a client that does not exist yields no value.
  EXPECT_TRUE(send(c, Json{{"t", "registered"}, {"id", "1"}}).empty());
  EXPECT_TRUE(send(c, Json{{"t", "socket_closed"}}).empty());
  EXPECT_FALSE(router->poll("not-a-client", "192.0.2.1", Json::array()).has_value());
}

TEST_F(SignalRouterTest, AFewAddressesCannotLockOthersOutOfADevice) {
  Host host = newHost();
  // Three addresses, each within its own limit of 20 a minute, try a device
  // over and over, each from clients of its own.
  std::map<std::string, int> shown;
  // With default settings, each of the three addresses sends twenty requests over twenty rounds,
  // each from a fresh client.
  for (int round = 0; round < 20; ++round)
    for (const std::string address : {"203.0.113.1", "203.0.113.2", "203.0.113.3"})
      send(router->hello(), connectTo(host.id), address);
  // The host sees connectsPerAddressAndTarget requests from each address. A fourth address still
  // gets through, because its pair budget is untouched.
  for (const Json& m : poll(host.client))
    if (m["t"] == "request") ++shown["all"];
  // The host's user is shown a few requests from each, not the device's whole budget.
  EXPECT_EQ(shown["all"], 3 * settings.connectsPerAddressAndTarget);
  // A viewer from a fourth address gets through at once.
  auto in = send(router->hello(), connectTo(host.id), "198.51.100.4");
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0]["t"], "pending");
}

TEST_F(SignalRouterTest, SpentDeviceBudgetStillLetsANewAddressThrough) {
  // After three requests the device's budget is spent. Addresses that already took part are
  // refused. A new address gets exactly one request past the spent budget, and a second try from
  // it is refused.
  settings.connectsPerTarget = 3;
  make();
  Host host = newHost();
  auto answer = [&](const std::string& address) {
    auto in = send(router->hello(), connectTo(host.id), address);
    EXPECT_EQ(in.size(), 1u);
    return in.empty() ? std::string() : in[0]["t"] == "pending" ? std::string("pending") : in[0].value("code", "");
  };
  struct Step {
    const char* address;
    const char* expected;
  } steps[] = {
      {"203.0.113.1", "pending"}, {"203.0.113.1", "pending"}, {"203.0.113.2", "pending"},  // the budget is spent
      {"203.0.113.1", "rate_limited"}, {"203.0.113.2", "rate_limited"},                    // those who tried wait
      {"198.51.100.9", "pending"},                                                         // a newcomer does not
      {"198.51.100.9", "rate_limited"},                                                    // once
  };
  for (const auto& step : steps) EXPECT_EQ(answer(step.address), step.expected) << step.address;
}

TEST_F(SignalRouterTest, RefusedAttemptsCostTheDeviceNothing) {
  // A ten-minute expiry keeps the host registered while the clock moves by a minute.
  settings.connectsPerTarget = 3;
  settings.expiry = std::chrono::minutes(10);
  make();
  Host host = newHost();
  for (const std::string address : {"203.0.113.1", "203.0.113.2", "203.0.113.3"})
    EXPECT_EQ(send(router->hello(), connectTo(host.id), address).at(0)["t"], "pending");
  // Half a minute later the budget is still spent: these are refused, and must not count.
  advance(seconds(30));
  // These refusals come inside the same minute and are not recorded. If they were counted, the
  // window would stay full until well past the 61-second mark.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(send(router->hello(), connectTo(host.id), "203.0.113.1").at(0)["code"], "rate_limited");
  // Once the first three are a minute old, the device takes requests again.
  advance(seconds(31));
  // At 61 s the first three requests have left the window, so the device takes a request again.
  EXPECT_EQ(send(router->hello(), connectTo(host.id), "203.0.113.1").at(0)["t"], "pending");
}

TEST_F(SignalRouterTest, RenewalsAreLimitedAndTheirLinesSummarised) {
  std::vector<std::string> lines;
  ServerLog::setSink([&](const std::string& line) { lines.push_back(line); });
  auto count = [&](const std::string& part) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  Host host = newHost();
  const Json renew = Json{{"t", "register"}, {"id", host.id}, {"token", host.token}, {"name", "x"}};
  // One poll renewing the ID 64 times, then ten more such polls.
  Json out = Json::array();
  // One poll carries 64 renewals, sent eleven times, yet only renewalsPerClient of all of them
  // succeed. The repeats are collapsed into a handful of log lines.
  for (int i = 0; i < 64; ++i) out.push_back(renew);
  std::size_t registered = 0;
  for (int i = 0; i < 11; ++i)
    for (const Json& m : poll(host.client, out)) registered += m["t"] == "registered";
  EXPECT_EQ(registered, static_cast<std::size_t>(settings.renewalsPerClient));
  EXPECT_LE(lines.size(), 4u);
  // The host coming back on new clients, as after losing the server, still renews its ID, within the device's budget.
  std::size_t renewedOnNewClients = 0;
  // Each fresh client renews once, until the device's total of renewalsPerDevice is reached. Those
  // already used by the first client are counted against it, so fresh clients succeed
  // renewalsPerDevice − renewalsPerClient times.
  for (int i = 0; i < settings.renewalsPerDevice + 5; ++i) {
    auto in = send(router->hello(), renew);
    renewedOnNewClients += !in.empty() && in[0]["t"] == "registered";
  }
  EXPECT_EQ(renewedOnNewClients, static_cast<std::size_t>(settings.renewalsPerDevice - settings.renewalsPerClient));
  EXPECT_EQ(count("device " + host.id + " registered again"), 1);
  advance(seconds(61));
  router->expire();
  // One line is written for the first renewal. After the minute, one summary counts the other
  // renewalsPerDevice − 1.
  EXPECT_EQ(count("device " + host.id + " registered again (" +
                  std::to_string(settings.renewalsPerDevice - 1) + " more times in the minute before)"),
            1);
  EXPECT_LE(lines.size(), 8u);
  ServerLog::setSink({});
}

TEST_F(SignalRouterTest, ViewerFromAnAddressThatTookNoPartGetsPastASpentBudgetWithin30Seconds) {
  settings.expiry = std::chrono::minutes(10);  // the case moves the clock by tens of seconds
  make();
  struct Case {
    const char* name;
    // For example, 12 addresses over 5 rounds make 60 requests, all of them "pending".
    int addresses, rounds;  // together, the device's whole budget of 60
  } cases[] = {{"12 addresses", 12, 5}, {"30 addresses", 30, 2}, {"60 addresses", 60, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    advance(seconds(61));  // fresh windows for every case
    Host host = newHost();
    auto answer = [&](const std::string& address) {
      auto in = send(router->hello(), connectTo(host.id), address);
      return in.empty() ? std::string() : in[0]["t"] == "pending" ? std::string("pending") : in[0].value("code", "");
    };
    int pending = 0;
    // Each round sends one request from each address, each from a fresh client.
    for (int round = 0; round < c.rounds; ++round)
      for (int a = 0; a < c.addresses; ++a) pending += answer("203.0.113." + std::to_string(a)) == "pending";
    EXPECT_EQ(pending, 60);
    // The viewer tries every 10 s while the attacking addresses keep trying.
    struct Try {
      int atSeconds;
      const char* viewer;
    } tries[] = {{0, "pending"}, {10, "rate_limited"}, {20, "rate_limited"}, {30, "pending"}, {40, "rate_limited"}};
    // The viewer at a new address gets one request at 0 s, is refused at 10 s and 20 s, gets
    // another at 30 s, and is refused again at 40 s. An address that takes no part therefore gets
    // through about once every 30 seconds.
    int at = 0;
    for (const auto& t : tries) {
      advance(seconds(t.atSeconds - at));
      at = t.atSeconds;
      // One attacking address, chosen by the elapsed seconds, tries first each time and is always
      // refused.
      EXPECT_EQ(answer("203.0.113." + std::to_string(at % c.addresses)), "rate_limited") << at;
      EXPECT_EQ(answer("198.51.100.7"), t.viewer) << at;
    }
    // The poll drains the host's queue at the end of each case.
    poll(host.client);
  }
}

TEST_F(SignalRouterTest, HostIsShownABoundedNumberOfRequestsWhateverTheNumberOfAddresses) {
  for (int addresses : {20, 100, 1000}) {
    SCOPED_TRACE(addresses);
    advance(seconds(61));
    Host host = newHost();
    int busy = 0;
    for (int a = 0; a < addresses; ++a) {
      // Each index maps to its own address, such as 999 becoming 10.0.3.249. Every attempt comes
      // from a distinct address and a fresh client.
      auto in = send(router->hello(), connectTo(host.id), "10.0." + std::to_string(a / 250) + "." + std::to_string(a % 250));
      busy += !in.empty() && in[0].value("code", "") == "rate_limited";
    }
    std::size_t shown = 0;
    for (const Json& m : poll(host.client)) shown += m["t"] == "request";
    // However many addresses try, the host sees at most connectsPerTarget + newcomersPerTarget
    // requests, and fewer when fewer addresses try.
    const auto bound = static_cast<std::size_t>(settings.connectsPerTarget + settings.newcomersPerTarget);
    EXPECT_EQ(shown, std::min<std::size_t>(bound, static_cast<std::size_t>(addresses)));
    // Every attempt either reached the host or was answered "rate_limited": none is lost in
    // between.
    EXPECT_EQ(static_cast<std::size_t>(busy), static_cast<std::size_t>(addresses) - shown);
  }
}

}  // namespace
}  // namespace kelo::server::test
