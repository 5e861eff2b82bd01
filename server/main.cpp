// kelo-signal: the HTTPS signalling server. One thread, one event loop.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "server/account_endpoint.h"
#include "server/account_store.h"
#include "server/address_limits.h"
#include "server/device_registry.h"
#include "server/event_loop.h"
#include "server/https_server.h"
#include "server/https_site.h"
#include "server/server_log.h"
#include "server/server_options.h"
#include "server/signal_endpoint.h"
#include "server/sign_in_page.h"
#include "server/signal_router.h"

namespace {

using namespace kelo::server;
namespace asio = boost::asio;

// Every keep-alive poller holds a descriptor: use all the process may have, and
// keep some back for the database and the listening socket.
std::size_t raiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1000;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  const rlim_t usable = limit.rlim_cur == RLIM_INFINITY ? 1000000 : limit.rlim_cur;
  return usable > 128 ? static_cast<std::size_t>(usable - 64) : 64;
}

void sweepEvery(asio::steady_timer& timer, std::chrono::milliseconds period, const std::function<void()>& sweep) {
  timer.expires_after(period);
  timer.async_wait([&timer, period, &sweep](boost::system::error_code ec) {
    if (ec) return;
    sweep();
    sweepEvery(timer, period, sweep);
  });
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parseServerOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    std::fputs(parsed.text.c_str(), parsed.exitCode == 0 ? stdout : stderr);
    return parsed.exitCode;
  }
  const ServerOptions& options = *parsed.options;
  try {
    const std::filesystem::path dbDir = std::filesystem::path(options.dbFile).parent_path();
    if (!dbDir.empty() && !std::filesystem::exists(dbDir)) {
      std::filesystem::create_directories(dbDir);
      std::filesystem::permissions(dbDir, std::filesystem::perms::owner_all);
    }
    DeviceRegistry registry(options.dbFile);

    asio::ssl::context tls(asio::ssl::context::tls_server);
    tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                    asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 |
                    asio::ssl::context::single_dh_use);
    tls.use_certificate_chain_file(options.certFile);
    tls.use_private_key_file(options.keyFile, asio::ssl::context::pem);

    RouterSettings settings;
    settings.connectsPerClient = options.connectLimit;
    settings.connectsPerAddress = options.connectLimit;
    settings.connectsPerTarget = options.targetLimit;
    settings.newIdsPerAddress = options.registerLimit;
    settings.expiry = options.expiry;
    SignalRouter router(registry, settings);
    AddressLimits limits({static_cast<double>(options.requestLimit), options.helloLimit});
    SignalEndpoint signal(router, limits);
    AccountStore accounts(options.dbFile);
    AccountEndpoint account(accounts, limits);
    SignInPage signIn(accounts, options.registerLimit);
    HttpsSite site(limits, signal, account, signIn);

    asio::io_context io(1);
    const asio::ip::tcp::endpoint listen(asio::ip::make_address(options.listenAddress), options.listenPort);
    HttpsServer server(io, tls, site, listen, raiseDescriptorLimit(),
                       static_cast<std::size_t>(options.connectionsPerAddress));
    server.start();

    // Expired clients are swept several times within one expiry period.
    asio::steady_timer sweepTimer(io);
    const std::function<void()> sweep = [&] {
      router.expire();
      limits.prune();
      server.flushWarnings();
    };
    sweepEvery(sweepTimer,
               std::clamp(options.expiry / 4, std::chrono::milliseconds(50), std::chrono::milliseconds(1000)), sweep);
    // Sign-in codes live ten minutes; a sweep a minute keeps few stale ones.
    asio::steady_timer codeTimer(io);
    const std::function<void()> sweepCodes = [&] {
      try {
        accounts.sweep();
      } catch (const std::exception& e) {
        ServerLog::warn(std::string("sweeping sign-in codes failed: ") + e.what());
      }
    };
    sweepEvery(codeTimer, std::chrono::minutes(1), sweepCodes);

    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](boost::system::error_code, int) {
      ServerLog::info("stopping");
      server.stop();
      io.stop();
    });

    const auto bound = server.localEndpoint();
    std::string host = bound.address().to_string();
    if (bound.address().is_v6()) host = "[" + host + "]";
    ServerLog::info("listening on https://" + host + ":" + std::to_string(bound.port()) + "/signal.php, " +
                    std::to_string(registry.deviceCount()) + " devices registered");
    runEventLoop(io);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "kelo-signal: " << e.what() << "\n";
    return 1;
  }
}
