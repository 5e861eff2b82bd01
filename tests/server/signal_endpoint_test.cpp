#include "server/signal_endpoint.h"

#include "server/address_limits.h"
#include "server/request_body.h"
#include "tests/server/router_fixture.h"

namespace kelo::server::test {
namespace {

class SignalEndpointTest : public RouterFixture {
 protected:
  AddressLimitSettings limitSettings;
  std::unique_ptr<AddressLimits> limits;
  std::unique_ptr<SignalEndpoint> endpoint;

  SignalEndpointTest() { makeEndpoint(); }
  void makeEndpoint() {
    limits = std::make_unique<AddressLimits>(limitSettings, [this] { return now; });
    endpoint = std::make_unique<SignalEndpoint>(*router, *limits);
  }

  SignalEndpoint::Reply post(const std::string& body, const std::string& address = "192.0.2.1") {
    return endpoint->handle(body, address);
  }
  std::string pollBody(const std::string& client, Json out) {
    return Json{{"client", client}, {"out", std::move(out)}}.dump();
  }
};

TEST_F(SignalEndpointTest, HelloThenPoll) {
  auto hello = post(R"({"op":"hello"})");
  ASSERT_EQ(hello.status, 200);
  const Json reply = Json::parse(hello.body);
  ASSERT_TRUE(reply["client"].is_string());

  auto polled = post(pollBody(reply["client"], Json::array()));
  EXPECT_EQ(polled.status, 200);
  EXPECT_EQ(Json::parse(polled.body), (Json{{"in", Json::array()}}));

  Json out = Json::array();
  out.push_back(Json{{"t", "register"}, {"id", nullptr}, {"token", nullptr}, {"name", "ç ğ ş"}});
  polled = post(pollBody(reply["client"], out));
  ASSERT_EQ(polled.status, 200);
  EXPECT_EQ(Json::parse(polled.body)["in"][0]["t"], "registered");
}

TEST_F(SignalEndpointTest, UnknownClientIsNotFound) {
  EXPECT_EQ(post(pollBody("0123456789abcdef0123456789abcdef", Json::array())).status, 404);
}

TEST_F(SignalEndpointTest, MalformedBodiesAreRefusedAndChangeNothing) {
  // A host with a request waiting for it: a refused poll must neither drain
  // that request nor apply any message of its batch.
  Host host = newHost();
  send(router->hello(), connectTo(host.id));
  const std::size_t clients = router->clientCount();
  const long long devices = registry.deviceCount();

  const Json registerMsg = Json{{"t", "register"}, {"id", nullptr}, {"token", nullptr}, {"name", "x"}};
  auto batch = [&](Json last) {
    Json out = Json::array();
    out.push_back(registerMsg);
    out.push_back(std::move(last));
    return pollBody(host.client, out);
  };
  Json tooMany = Json::array();
  for (std::size_t i = 0; i <= RequestBody::kMaxMessages; ++i) tooMany.push_back(registerMsg);
  Json wide = registerMsg;
  for (std::size_t i = 0; i < RequestBody::kMaxMembers; ++i) wide["k" + std::to_string(i)] = i;
  std::string objects = "{}";
  for (int i = 1; i < 87000; ++i) objects += ",{}";
  const std::string bodies[] = {
      "",
      "{",
      "[]",
      "null",
      "\"text\"",
      R"({"op":"goodbye"})",
      R"({"op":5})",
      R"({"client":5,"out":[]})",
      R"({"out":[]})",
      Json{{"client", host.client}}.dump(),
      Json{{"client", host.client}, {"out", Json::object()}}.dump(),
      Json{{"client", host.client}, {"out", "register"}}.dump(),
      batch(7),
      batch(Json::array()),
      batch(Json{{"type", "register"}}),
      batch(Json{{"t", 5}}),
      batch(Json{{"t", nullptr}}),
      pollBody(host.client, Json::array({registerMsg})) + std::string(RequestBody::kMaxBytes, ' '),
      std::string("{\"client\":\"") + host.client + "\",\"out\":[],\"x\":\"\xff\xfe\"}",
      // Nested far deeper than any message: refused before it could be relayed.
      std::string("{\"client\":\"") + host.client + "\",\"out\":[{\"t\":\"signal\",\"data\":" +
          std::string(50000, '[') + std::string(50000, ']') + "}]}",
      // More messages than one poll carries; tens of thousands cost a quadratic parse before.
      pollBody(host.client, tooMany),
      std::string("{\"client\":\"") + host.client + "\",\"out\":[" + objects + "]}",
      // The same objects in one message: each would be built and freed one by one.
      std::string("{\"client\":\"") + host.client + "\",\"out\":[{\"t\":\"x\",\"data\":[" + objects + "]}]}",
      // So many keys in one object that each new one is looked up among all the others.
      batch(wide),
      // Bytes after the JSON value, also behind a NUL that the parser takes for the end.
      pollBody(host.client, Json::array({registerMsg})) + std::string("\0garbage", 8),
      pollBody(host.client, Json::array({registerMsg})) + " x",
      pollBody(host.client, Json::array({registerMsg})) + "{}",
      std::string("{\"op\":\"hello\"}\0", 15),
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body.substr(0, 120));
    auto reply = post(body);
    EXPECT_EQ(reply.status, 400);
    EXPECT_TRUE(Json::parse(reply.body).contains("error"));
  }
  EXPECT_EQ(router->clientCount(), clients);
  EXPECT_EQ(registry.deviceCount(), devices);
  auto in = poll(host.client);
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0]["t"], "request");
}

TEST_F(SignalEndpointTest, BoundsAreInclusive) {
  Json messages = Json::array();
  for (std::size_t i = 0; i < RequestBody::kMaxMessages; ++i) messages.push_back(Json{{"t", "x"}});
  Json wide = Json{{"t", "x"}};
  for (std::size_t i = 1; i < RequestBody::kMaxMembers; ++i) wide["k" + std::to_string(i)] = i;
  std::string objects = "{}";
  for (int i = 1; i < 1000; ++i) objects += ",{}";
  const std::string client = router->hello();
  const std::string bodies[] = {
      pollBody(client, messages),
      pollBody(client, Json::array({wide})),
      pollBody(client, Json::array()) + " \r\n\t",
      // A thousand values deeper down are within the bounds.
      "{\"client\":\"" + client + "\",\"out\":[{\"t\":\"x\",\"data\":[" + objects + "]}]}",
      // Brackets and NUL escapes inside strings are text, not structure.
      pollBody(client, Json::array({Json{{"t", "x"}, {"s", std::string(100, '[') + std::string("\0", 1) + "\"\\"}}})),
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body.substr(0, 120));
    EXPECT_EQ(post(body).status, 200);
  }
}

TEST_F(SignalEndpointTest, HellosPerAddressAreLimited) {
  limitSettings.creationsPerMinute = 3;
  makeEndpoint();
  const std::string hello = R"({"op":"hello"})";
  std::vector<int> statuses;
  for (int i = 0; i < 4; ++i) statuses.push_back(post(hello).status);
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 429}));
  EXPECT_EQ(Json::parse(post(hello).body), (Json{{"error", "rate_limited"}}));
  EXPECT_EQ(post(hello, "198.51.100.1").status, 200);
  const std::size_t clients = router->clientCount();
  // Polls are not new clients; the budget fills up again with time.
  EXPECT_EQ(post(pollBody(router->hello(), Json::array())).status, 200);
  advance(std::chrono::seconds(20));
  EXPECT_EQ(post(hello).status, 200);
  EXPECT_EQ(router->clientCount(), clients + 2);
}

}  // namespace
}  // namespace kelo::server::test
