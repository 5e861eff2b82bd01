// kelo-signal: the HTTPS signalling server. One thread, one event loop.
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
#include "server/descriptor_limit.h"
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

// The timer is re-armed only after sweep returns, so the period runs from the end of one sweep to
// the next. Any error code ends the chain, including a cancellation. The lambda holds timer and
// sweep by reference, so both must outlive the event loop; in main they are locals that live until
// main returns.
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
  // With no options, the text is the help (exit code 0, written to stdout) or an error (exit code
  // 2, written to stderr).
  auto parsed = parseServerOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    std::fputs(parsed.text.c_str(), parsed.exitCode == 0 ? stdout : stderr);
    return parsed.exitCode;
  }
  const ServerOptions& options = *parsed.options;
  try {
    // The database folder is created owner-only, and only when missing; an existing folder keeps
    // its permissions. A bare file name gives an empty parent, which means the current directory.
    const std::filesystem::path dbDir = std::filesystem::path(options.dbFile).parent_path();
    if (!dbDir.empty() && !std::filesystem::exists(dbDir)) {
      std::filesystem::create_directories(dbDir);
      std::filesystem::permissions(dbDir, std::filesystem::perms::owner_all);
    }
    // Anything thrown from here on, such as a bad database, certificate or address, is caught at
    // the end, printed, and the process exits with 1.
    DeviceRegistry registry(options.dbFile);

    asio::ssl::context tls(asio::ssl::context::tls_server);
    // Along with SSLv2 and SSLv3, TLS 1.0 and 1.1 are refused, so clients need TLS 1.2 or later.
    tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                    asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 |
                    asio::ssl::context::single_dh_use);
    tls.use_certificate_chain_file(options.certFile);
    tls.use_private_key_file(options.keyFile, asio::ssl::context::pem);
    // An idle connection gives its TLS record buffers back until it is busy again.
    SSL_CTX_set_mode(tls.native_handle(), SSL_MODE_RELEASE_BUFFERS);

    RouterSettings settings;
    // One option feeds two budgets: connectLimit covers both per client and per address, and
    // registerLimit below covers both new IDs per address and renewals per device.
    settings.connectsPerClient = options.connectLimit;
    settings.connectsPerAddress = options.connectLimit;
    settings.connectsPerTarget = options.targetLimit;
    settings.connectsPerAddressAndTarget = options.addressTargetLimit;
    settings.newIdsPerAddress = options.registerLimit;
    settings.renewalsPerDevice = options.registerLimit;
    settings.expiry = options.expiry;
    SignalRouter router(registry, settings);
    AddressLimits limits({static_cast<double>(options.requestLimit), options.helloLimit});
    SignalEndpoint signal(router, limits);
    AccountStore accounts(options.dbFile);
    AccountEndpoint account(accounts, limits);
    SignInPage signIn(accounts, options.registerLimit);
    HttpsSite site(limits, signal, account, signIn);

    // The concurrency hint of 1 matches the single thread that runs every handler.
    asio::io_context io(1);
    const asio::ip::tcp::endpoint listen(asio::ip::make_address(options.listenAddress), options.listenPort);
    // Descriptors are kept back for the database, the listening socket and the log.
    const std::size_t descriptors = raiseDescriptorLimit();
    ConnectionTable::Limits connectionLimits;
    // With 1024 descriptors the cap is 960. With 128 or fewer it is 64. The --max-connections
    // value (default 3000) lowers it further.
    connectionLimits.maxTotal =
        std::min(static_cast<std::size_t>(options.maxConnections), descriptors > 128 ? descriptors - 64 : 64);
    connectionLimits.maxPerAddress = static_cast<std::size_t>(options.connectionsPerAddress);
    connectionLimits.maxHeldBytesPerAddress = options.heldBytesPerAddress;
    HttpsServer server(io, tls, site, listen, connectionLimits);
    server.start();

    // Expired clients are swept several times within one expiry period.
    asio::steady_timer sweepTimer(io);
    const std::function<void()> sweep = [&] {
      router.expire();
      limits.prune();
      signIn.prune();
      account.prune();
      server.flushWarnings();
      server.giveBackMemory();
    };
    // The sweep period is a quarter of the expiry, kept between 50 ms and 1 s. The default 30 s
    // gives 7.5 s, clamped to 1 s; an expiry of 100 ms gives 25 ms, raised to 50 ms.
    sweepEvery(sweepTimer,
               std::clamp(options.expiry / 4, std::chrono::milliseconds(50), std::chrono::milliseconds(1000)), sweep);
    // Sign-in codes live ten minutes; a sweep a minute keeps few stale ones.
    asio::steady_timer codeTimer(io);
    const std::function<void()> sweepCodes = [&] {
      // The catch keeps the chain alive: an exception thrown here would leave sweepEvery's handler
      // before it re-arms the timer, and the codes would never be swept again.
      try {
        accounts.sweep();
      } catch (const std::exception& e) {
        ServerLog::warn(std::string("sweeping sign-in codes failed: ") + e.what());
      }
    };
    sweepEvery(codeTimer, std::chrono::minutes(1), sweepCodes);

    asio::signal_set signals(io, SIGINT, SIGTERM);
    // server.stop() comes first, then io.stop() stops the context that runEventLoop runs.
    signals.async_wait([&](boost::system::error_code, int) {
      ServerLog::info("stopping");
      server.stop();
      io.stop();
    });

    // This is read after binding, so a requested port 0 is reported as the real port. An IPv6 host
    // is bracketed so the URL is well formed.
    const auto bound = server.localEndpoint();
    std::string host = bound.address().to_string();
    if (bound.address().is_v6()) host = "[" + host + "]";
    ServerLog::info("listening on https://" + host + ":" + std::to_string(bound.port()) + "/signal.php, " +
                    std::to_string(registry.deviceCount()) + " devices registered, " +
                    std::to_string(connectionLimits.maxTotal) + " connections at most (" +
                    std::to_string(descriptors) + " descriptors)");
    runEventLoop(io);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "kelo-signal: " << e.what() << "\n";
    return 1;
  }
}
