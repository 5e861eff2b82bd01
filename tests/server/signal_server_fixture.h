/*
 * Provides a gtest fixture that runs the signal server process on loopback with a generated TLS
 * certificate and a database inside a temporary directory, plus helpers that build the JSON
 * messages clients send. A test calls startServer first, then peer() for each client, which posts
 * hello through the shared HttpsPoster, and then registerHost and request to reach a waiting
 * session. When the server answers unexpectedly, the helpers record a gtest failure and return an
 * empty string instead of aborting, so the calling test keeps running.
 */
#pragma once

#include <memory>
#include <string>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "base/json.h"
#include "tests/server/https_poster.h"
#include "tests/support/signal_server_process.h"
#include "tests/server/test_peer.h"
#include "tests/support/test_tls.h"

namespace kelo::test {

// Messages as the clients write them.
inline Json withSid(const char* type, const std::string& sid) { return Json{{"t", type}, {"sid", sid}}; }
inline Json signal(const std::string& sid, Json data) { return Json{{"t", "signal"}, {"sid", sid}, {"data", std::move(data)}}; }
inline Json registerAs(const Json& id, const Json& token, const char* name) {
  return Json{{"t", "register"}, {"id", id}, {"token", token}, {"name", name}};
}
inline Json connectTo(const std::string& id) {
  return Json{{"t", "connect"}, {"id", id}, {"name", "Dizüstü"}, {"auth", {{"dev", "DEVKEY-SECRET"}, {"pw", "PROOF-SECRET"}}}};
}

// kelo-signal on loopback with a throw-away certificate and database.
class SignalServerTest : public ::testing::Test {
 protected:
  TestTls tls;
  QTemporaryDir data;
  SignalServerProcess server;
  // Declared after tls because members are built in declaration order, and the poster needs the CA
  // file that tls has already made.
  HttpsPoster poster{tls.caFile()};

  void SetUp() override {
    ASSERT_TRUE(tls.ok());
    ASSERT_TRUE(data.isValid());
  }
  bool startServer(const QStringList& settings = {}, const QString& listen = QStringLiteral("127.0.0.1:0")) {
    // The database sits inside the fresh temporary directory, so each test starts with no devices;
    // extra settings go after the fixed flags, and port 0 lets the system pick a free port.
    return server.start(QStringList{"--cert", tls.certFile(), "--key", tls.keyFile(), "--db",
                                    data.filePath(QStringLiteral("devices.sqlite"))} +
                            settings,
                        listen);
  }
  std::unique_ptr<TestPeer> peer() {
    auto p = std::make_unique<TestPeer>(poster, server.url());
    EXPECT_TRUE(p->hello());
    return p;
  }
  // A registered host; returns its device ID.
  std::string registerHost(TestPeer& host, std::string* token = nullptr) {
    // A null id and token ask for a new device; the reply must be exactly one registered message
    // carrying the ID and token.
    Json in = host.send(registerAs(nullptr, nullptr, "Ofis"));
    if (in.size() != 1 || in[0]["t"] != "registered") {
      ADD_FAILURE() << in.dump();
      return {};
    }
    if (token) *token = in[0]["token"];
    return in[0]["id"];
  }
  // Connects viewer to the host and returns the sid, with the host's request collected.
  std::string request(TestPeer& host, const std::string& id, TestPeer& viewer) {
    Json in = viewer.send(connectTo(id));
    if (in.size() != 1 || in[0]["t"] != "pending") {
      ADD_FAILURE() << in.dump();
      return {};
    }
    const std::string sid = in[0]["sid"];
    // Polls the host once with nothing outgoing, so the connect must already have queued exactly
    // one request for it.
    Json req = host.poll();
    EXPECT_EQ(req.size(), 1u);
    if (!req.empty()) {
      EXPECT_EQ(req[0]["t"], "request");
      EXPECT_EQ(req[0]["sid"], sid);
    }
    return sid;
  }
};

}  // namespace kelo::test
