/*
 * Tests that parseServerOptions turns an argument list into a filled options struct, or into help
 * text and an exit code. When parsing succeeds, `options` is set. `--help` gives no options, exit
 * code 0, and text naming the flags. Any malformed argument gives no options and exit code 2.
 */
#include "server/server_options.h"

#include <gtest/gtest.h>

namespace kelo::server::test {
namespace {

TEST(ServerOptionsTest, ReadsEveryOption) {
  // Every flag is given a distinct value so that a mix-up between two fields would show. The
  // bracketed IPv6 listen value is split into the bare address "::1" and port 9443.
  auto parsed = parseServerOptions({"--listen", "[::1]:9443", "--cert", "/c.pem", "--key", "/k.pem", "--db",
                                    "/d.sqlite", "--connect-limit", "7", "--expiry", "0.5", "--target-limit", "8",
                                    "--register-limit", "9", "--request-limit", "10", "--hello-limit", "11",
                                    "--connections-per-address", "12", "--address-target-limit", "13"});
  ASSERT_TRUE(parsed.options);
  EXPECT_EQ(parsed.options->listenAddress, "::1");
  EXPECT_EQ(parsed.options->listenPort, 9443);
  EXPECT_EQ(parsed.options->certFile, "/c.pem");
  EXPECT_EQ(parsed.options->keyFile, "/k.pem");
  EXPECT_EQ(parsed.options->dbFile, "/d.sqlite");
  EXPECT_EQ(parsed.options->connectLimit, 7);
  // Expiry is read in seconds and may be fractional: 0.5 becomes 500 ms.
  EXPECT_EQ(parsed.options->expiry, std::chrono::milliseconds(500));
  EXPECT_EQ(parsed.options->targetLimit, 8);
  EXPECT_EQ(parsed.options->registerLimit, 9);
  EXPECT_EQ(parsed.options->requestLimit, 10);
  EXPECT_EQ(parsed.options->helloLimit, 11);
  EXPECT_EQ(parsed.options->connectionsPerAddress, 12);
  EXPECT_EQ(parsed.options->addressTargetLimit, 13);
}

TEST(ServerOptionsTest, DefaultsAreLoopbackAndTheStateDirectory) {
  ::setenv("XDG_STATE_HOME", "/tmp/kelo-state", 1);
  auto parsed = parseServerOptions({});
  ::unsetenv("XDG_STATE_HOME");
  ASSERT_TRUE(parsed.options);
  EXPECT_EQ(parsed.options->listenAddress, "127.0.0.1");
  EXPECT_EQ(parsed.options->dbFile, "/tmp/kelo-state/kelo-signal/devices.sqlite");
  EXPECT_EQ(parsed.options->certFile, "/tmp/kelo-state/kelo-signal/cert.pem");
  EXPECT_EQ(parsed.options->expiry, std::chrono::seconds(30));
  EXPECT_EQ(parsed.options->addressTargetLimit, 6);
}

TEST(ServerOptionsTest, HelpAndMistakes) {
  auto help = parseServerOptions({"--help"});
  EXPECT_FALSE(help.options);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.text.find("--connect-limit"), std::string::npos);
  // These cover a port with no host part, a port above 65535, an empty port, zero for limits that
  // must be positive, a negative count, a negative or non-numeric expiry, and an unknown flag.
  for (auto args : std::vector<std::vector<std::string>>{{"--listen", "8443"},
                                                         {"--listen", "127.0.0.1:99999"},
                                                         {"--listen", "127.0.0.1:"},
                                                         {"--connect-limit", "0"},
                                                         {"--request-limit", "0"},
                                                         {"--address-target-limit", "0"},
                                                         {"--connections-per-address", "-3"},
                                                         {"--expiry", "-1"},
                                                         {"--expiry", "soon"},
                                                         {"--bogus"}}) {
    // The trace names the flag and, when there is one, its value, so a failing case can be
    // identified.
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
    auto parsed = parseServerOptions(args);
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.exitCode, 2);
  }
}

}  // namespace
}  // namespace kelo::server::test
