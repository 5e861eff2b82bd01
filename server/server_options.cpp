/*
 * Turns command-line arguments into ServerOptions with boost::program_options. It returns either
 * the options, or a text with an exit code: 0 with the help, or 2 with an error. The certificate,
 * key and database default to one data directory found from XDG_STATE_HOME or HOME. After parsing,
 * the listen text is split into host and port, every count must be at least 1, and the expiry is
 * converted from seconds to whole milliseconds.
 */
#include "server/server_options.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include <boost/program_options.hpp>

namespace kelo::server {

namespace po = boost::program_options;

std::string ServerOptions::defaultDataDir() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // XDG_STATE_HOME counts only when it is absolute. An unset or empty HOME falls back to ".",
  // which gives "./.local/state/kelo-signal" relative to the working directory.
  if (state && *state == '/') return std::string(state) + "/kelo-signal";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/state/kelo-signal";
}

std::optional<std::pair<std::string, std::uint16_t>> parseListenAddress(const std::string& text) {
  // The last colon is used so that IPv6 colons stay in the host: "[::1]:8443" gives host "[::1]"
  // and port "8443". A missing colon, an empty host or an empty port is refused.
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
  std::string host = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  // Brackets are stripped only when they close and enclose something, so "[]" is refused.
  if (host.front() == '[') {
    if (host.back() != ']' || host.size() < 3) return std::nullopt;
    host = host.substr(1, host.size() - 2);
  }
  // At most five digits and nothing else, so stoul cannot throw. "65536" passes this check and
  // fails the next one. Port 0 is accepted, and the server then reports the port it really bound.
  if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const unsigned long value = std::stoul(port);
  if (value > 65535) return std::nullopt;
  return std::make_pair(host, static_cast<std::uint16_t>(value));
}

ParsedOptions parseServerOptions(const std::vector<std::string>& args) {
  // This is computed once, before the description, so the defaults and the help text show the same
  // folder.
  const std::string dataDir = ServerOptions::defaultDataDir();
  ServerOptions o;
  std::string listen;
  double expirySeconds = 30;
  po::options_description desc(
      "kelo-signal: the signalling server that KeloRemote hosts and viewers meet through.\n"
      "Serves the signalling endpoint (POST to a path ending in signal.php), the account\n"
      "service beside it (api.php), its sign-in page (giris) and the legal pages\n"
      "(legal/gizlilik.html, legal/kullanim-kosullari.html).\n"
      "An IPv6 /64 counts as one address for every per-address limit.\n\nOptions");
  // clang-format off
  desc.add_options()
      ("help,h", "show this text and exit")
      ("listen", po::value(&listen)->default_value("127.0.0.1:8443")->value_name("ADDR:PORT"),
       "address and port to listen on ([::]:8443 for every IPv6 and IPv4 address)")
      ("cert", po::value(&o.certFile)->default_value(dataDir + "/cert.pem")->value_name("FILE"),
       "PEM certificate chain of the server")
      ("key", po::value(&o.keyFile)->default_value(dataDir + "/key.pem")->value_name("FILE"),
       "PEM private key of the certificate")
      ("db", po::value(&o.dbFile)->default_value(dataDir + "/devices.sqlite")->value_name("FILE"),
       "SQLite file of the device registry and the accounts")
      ("connect-limit", po::value(&o.connectLimit)->default_value(20)->value_name("N"),
       "connect attempts allowed per minute from one client and from one address")
      ("target-limit", po::value(&o.targetLimit)->default_value(60)->value_name("N"),
       "connect attempts allowed per minute to one device ID (only attempts within the limits above count)")
      ("address-target-limit", po::value(&o.addressTargetLimit)->default_value(6)->value_name("N"),
       "connect attempts allowed per minute from one address to one device ID (its share of the device's budget)")
      ("register-limit", po::value(&o.registerLimit)->default_value(60)->value_name("N"),
       "new device IDs, and new accounts, per hour from one address")
      ("request-limit", po::value(&o.requestLimit)->default_value(200)->value_name("N"),
       "requests per second from one address (bursts of twice as many)")
      ("hello-limit", po::value(&o.helloLimit)->default_value(120)->value_name("N"),
       "new clients (and sign-ins started) per minute from one address")
      ("connections-per-address", po::value(&o.connectionsPerAddress)->default_value(256)->value_name("N"),
       "open connections from one address")
      ("max-connections", po::value(&o.maxConnections)->default_value(3000)->value_name("N"),
       "open connections in all (at most the descriptor limit less 64); when all are taken, a new one "
       "closes the idlest connection of the address holding the most")
      ("expiry", po::value(&expirySeconds)->default_value(30)->value_name("SECONDS"),
       "a client that has not polled for this long is gone; its sessions end");
  // clang-format on
  po::variables_map vm;
  try {
    std::vector<std::string> rest(args.begin(), args.end());
    // An unknown option or an ill-typed value throws, and becomes exit code 2. notify fills the
    // bound variables (o, listen, expirySeconds).
    po::store(po::command_line_parser(rest).options(desc).run(), vm);
    po::notify(vm);
  } catch (const std::exception& e) {
    return {std::nullopt, 2, std::string("kelo-signal: ") + e.what() + "\n(see --help)\n"};
  }
  // Help is honoured only after a clean parse, but before --listen and the counts are checked. So
  // "--help" with a bad address still prints the help.
  if (vm.count("help")) {
    std::ostringstream text;
    text << desc << "\nDefault data directory: " << dataDir << "\n";
    return {std::nullopt, 0, text.str()};
  }
  auto address = parseListenAddress(listen);
  if (!address) return {std::nullopt, 2, "kelo-signal: --listen wants ADDR:PORT, got " + listen + "\n"};
  for (const auto& [name, value] : {std::pair{"connect-limit", o.connectLimit}, {"target-limit", o.targetLimit},
                                    {"address-target-limit", o.addressTargetLimit},
                                    {"register-limit", o.registerLimit}, {"request-limit", o.requestLimit},
                                    {"hello-limit", o.helloLimit}, {"connections-per-address", o.connectionsPerAddress},
                                    {"max-connections", o.maxConnections}})
    if (value < 1) return {std::nullopt, 2, std::string("kelo-signal: --") + name + " must be at least 1\n"};
  // The check refuses NaN, infinities, zero, negatives and anything over one day.
  if (!std::isfinite(expirySeconds) || expirySeconds <= 0 || expirySeconds > 86400)
    return {std::nullopt, 2, "kelo-signal: --expiry must be between 0 and 86400 seconds\n"};
  o.listenAddress = address->first;
  o.listenPort = address->second;
  // Rounded to whole milliseconds: 30 becomes 30000, and 0.0004 rounds to 0, which the next line
  // raises to 1 ms.
  o.expiry = std::chrono::milliseconds(static_cast<long long>(std::llround(expirySeconds * 1000)));
  if (o.expiry.count() < 1) o.expiry = std::chrono::milliseconds(1);
  return {o, 0, {}};
}

}  // namespace kelo::server
