#include "server/signal_endpoint.h"

#include "tests/server/router_fixture.h"

namespace kelo::server::test {
namespace {

class SignalEndpointTest : public RouterFixture {
 protected:
  SignalEndpoint endpoint{*router};

  SignalEndpoint::Reply post(const std::string& body) { return endpoint.handle(body, "192.0.2.1"); }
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
      pollBody(host.client, Json::array({registerMsg})) + std::string(SignalEndpoint::kMaxBodyBytes, ' '),
      std::string("{\"client\":\"") + host.client + "\",\"out\":[],\"x\":\"\xff\xfe\"}",
      // Nested far deeper than any message: refused before it could be relayed.
      std::string("{\"client\":\"") + host.client + "\",\"out\":[{\"t\":\"signal\",\"data\":" +
          std::string(50000, '[') + std::string(50000, ']') + "}]}",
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

}  // namespace
}  // namespace kelo::server::test
