#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelo::server {

// The command line of kelo-signal. Files default to a data directory under the
// user's state directory ($XDG_STATE_HOME or ~/.local/state, then kelo-signal).
struct ServerOptions {
  std::string listenAddress = "127.0.0.1";
  std::uint16_t listenPort = 8443;
  std::string certFile;
  std::string keyFile;
  std::string dbFile;
  int connectLimit = 20;
  int targetLimit = 60;
  int addressTargetLimit = 6;
  int registerLimit = 60;
  int requestLimit = 200;
  int helloLimit = 120;
  int connectionsPerAddress = 256;
  // Open connections in all (fewer when the descriptor limit allows fewer):
  // each costs 70 KiB of TLS state when idle, about 110 KiB during its handshake.
  int maxConnections = 3000;
  std::size_t heldBytesPerAddress = 1 << 20;
  std::chrono::milliseconds expiry{30000};

  static std::string defaultDataDir();
};

// The outcome of reading a command line: options to run with, or an exit with
// a text for standard output (--help) or standard error (a mistake).
struct ParsedOptions {
  std::optional<ServerOptions> options;
  int exitCode = 0;
  std::string text;
};

ParsedOptions parseServerOptions(const std::vector<std::string>& args);

// "ADDR:PORT", "[v6]:PORT"; nullopt when it does not read.
std::optional<std::pair<std::string, std::uint16_t>> parseListenAddress(const std::string& text);

}  // namespace kelo::server
