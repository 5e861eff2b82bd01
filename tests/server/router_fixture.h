#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/device_registry.h"
#include "server/signal_router.h"

namespace kelo::server::test {

// A router over a private in-memory registry, with a clock the test moves.
class RouterFixture : public ::testing::Test {
 protected:
  using TimePoint = std::chrono::steady_clock::time_point;

  DeviceRegistry registry{":memory:"};
  TimePoint now = TimePoint{} + std::chrono::hours(1);
  RouterSettings settings;
  std::unique_ptr<SignalRouter> router;

  RouterFixture() { make(); }
  // Builds the router afresh with the current settings.
  void make() { router = std::make_unique<SignalRouter>(registry, settings, [this] { return now; }); }
  void advance(std::chrono::milliseconds d) { now += d; }

  // A poll that must succeed; the messages it brings, parsed.
  std::vector<Json> poll(const std::string& client, Json out = Json::array(),
                         const std::string& address = "192.0.2.1") {
    auto in = router->poll(client, address, out);
    EXPECT_TRUE(in.has_value());
    std::vector<Json> parsed;
    if (in)
      for (const auto& text : *in) parsed.push_back(Json::parse(text));
    return parsed;
  }
  std::vector<Json> send(const std::string& client, Json message, const std::string& address = "192.0.2.1") {
    Json out = Json::array();
    out.push_back(std::move(message));
    return poll(client, std::move(out), address);
  }

  // A host client registered as a new device; returns {client, device ID, token}.
  struct Host {
    std::string client, id, token;
  };
  Host newHost(const std::string& name = "Masaüstü") {
    Host h{router->hello(), {}, {}};
    auto in = send(h.client, Json{{"t", "register"}, {"id", nullptr}, {"token", nullptr}, {"name", name}});
    EXPECT_EQ(in.size(), 1u);
    if (!in.empty()) {
      h.id = in[0].value("id", "");
      h.token = in[0].value("token", "");
    }
    return h;
  }

  static Json connectTo(const std::string& id, const std::string& name = "Dizüstü") {
    return Json{{"t", "connect"}, {"id", id}, {"name", name}, {"auth", {{"dev", "devkey"}, {"pw", "proof"}}}};
  }
  static Json withSid(const char* type, const std::string& sid) { return Json{{"t", type}, {"sid", sid}}; }
  static Json signal(const std::string& sid, Json data) {
    return Json{{"t", "signal"}, {"sid", sid}, {"data", std::move(data)}};
  }
};

}  // namespace kelo::server::test
