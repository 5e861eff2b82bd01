// kelo-bench hostile: kelo-signal with its default limits under a hostile
// load from many addresses, while one ordinary client polls beside it.
//   - 80 attacking addresses (127.0.1.1 … 127.0.1.80, every one a source of its
//     own on loopback) each try to hold 250 TLS connections: half of them idle,
//     sending a tiny request every 10 s to stay open; half in the middle of a
//     request, its header announcing a body of 64 KiB of which only 32 KiB come.
//     The connections are opened over the first third of the run; every one
//     that the server closes is opened again at once, until the end.
//   - A bystander from 127.0.2.1 says hello and then polls every 250 ms, as a
//     client setting up a session does, each poll with the app's time-out of
//     10 s (one retry on a new connection within it, as an HTTP client does
//     when a kept-alive connection was closed).
// The server's resident memory is read every 250 ms. Prints key value lines.
// --short: 4 addresses of 25 connections for 3 s, the targets not checked.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <nlohmann/json.hpp>

#include "bench/bench_command.h"
#include "bench/signal_server_child.h"

extern char** environ;

namespace kelo::bench {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using asio::ip::tcp;
using std::chrono::milliseconds;

struct Settings {
  int addresses = 80;
  int perAddress = 250;
  int seconds = 60;
  int threads = 4;
  std::string server = KELO_SIGNAL_BINARY;
};

// kelo-signal with its default limits; stopped on destruction.
class Server : public SignalServerChild {
 public:
  bool start(const Settings& s, const fs::path& dir) { return SignalServerChild::start(s.server, dir, {}); }
  // A "Vm…" line of /proc/PID/status in MiB.
  double memoryMb(const char* field) const {
    std::ifstream in("/proc/" + std::to_string(pid()) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field) + 1)) / 1024.0;
    return 0;
  }
};

std::string request(const std::string& body, std::size_t announced) {
  return "POST /signal.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(announced) + "\r\n\r\n" + body;
}

// Counters of all attacking connections, shared by the worker threads.
struct AttackCounts {
  std::atomic<long long> open{0}, mostOpen{0}, opened{0}, refusedOrFailed{0}, closedByServer{0};
};

// One attacking connection, opened again whenever the server ends it.
class Hog : public std::enable_shared_from_this<Hog> {
 public:
  Hog(asio::io_context& io, asio::ssl::context& tls, tcp::endpoint server, asio::ip::address source, bool holdsBody,
      AttackCounts& counts, const std::atomic<bool>& stopping)
      : io_(io), tls_(tls), server_(server), source_(source), holdsBody_(holdsBody), counts_(counts),
        stopping_(stopping), timer_(io) {}

  void start() {
    if (stopping_) return;
    // Each attempt has a stream of its own, kept by the handlers of its steps.
    stream_ = std::make_shared<asio::ssl::stream<tcp::socket>>(tcp::socket(io_), tls_);
    boost::system::error_code ec;
    auto& socket = stream_->next_layer();
    socket.open(tcp::v4(), ec);
    if (!ec) socket.bind(tcp::endpoint(source_, 0), ec);
    if (ec) return again(false);
    socket.async_connect(server_, [self = shared_from_this(), s = stream_](boost::system::error_code e) {
      if (e) return self->again(false);
      s->async_handshake(asio::ssl::stream_base::client, [self, s](boost::system::error_code e2) {
        if (e2) return self->again(false);
        self->counts_.opened.fetch_add(1);
        const long long now = self->counts_.open.fetch_add(1) + 1;
        long long most = self->counts_.mostOpen.load();
        while (now > most && !self->counts_.mostOpen.compare_exchange_weak(most, now)) {
        }
        self->connected_ = true;
        self->readOn();
        if (self->holdsBody_)
          self->write(request(std::string(32 * 1024, ' '), 64 * 1024));
        else
          self->tick();
      });
    });
  }

 private:
  // A tiny request (refused 400, the connection kept) every 10 s: within the server's idle limit.
  void tick() {
    if (!connected_ || stopping_) return;
    write(request("{}", 2));
    timer_.expires_after(std::chrono::seconds(10));
    timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (!ec) self->tick();
    });
  }
  void write(std::string bytes) {
    auto data = std::make_shared<std::string>(std::move(bytes));
    asio::async_write(*stream_, asio::buffer(*data),
                      [self = shared_from_this(), s = stream_, data](boost::system::error_code, std::size_t) {});
  }
  // Reads whatever comes until the server closes the connection.
  void readOn() {
    stream_->async_read_some(asio::buffer(buffer_), [self = shared_from_this(), s = stream_](boost::system::error_code ec,
                                                                                              std::size_t) {
      if (!ec) return self->readOn();
      self->again(true);
    });
  }
  void again(bool wasOpen) {
    if (wasOpen && connected_) {
      connected_ = false;
      counts_.open.fetch_sub(1);
      counts_.closedByServer.fetch_add(1);
    } else if (!wasOpen) {
      counts_.refusedOrFailed.fetch_add(1);
    }
    timer_.cancel();
    if (stopping_) return;
    // Straight back after a close, as a determined attacker would; a second after a refusal.
    timer_.expires_after(wasOpen ? milliseconds(100) : milliseconds(1000));
    timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (!ec && !self->stopping_ && !self->connected_) self->start();
    });
  }

  asio::io_context& io_;
  asio::ssl::context& tls_;
  tcp::endpoint server_;
  asio::ip::address source_;
  bool holdsBody_;
  AttackCounts& counts_;
  const std::atomic<bool>& stopping_;
  asio::steady_timer timer_;
  std::shared_ptr<asio::ssl::stream<tcp::socket>> stream_;
  std::array<char, 4096> buffer_{};
  bool connected_ = false;
};

// The ordinary client: hello, then a poll every 250 ms, each with 10 s to be answered.
class Bystander {
 public:
  Bystander(asio::io_context& io, asio::ssl::context& tls, tcp::endpoint server)
      : io_(io), tls_(tls), server_(server), timer_(io) {}

  void start(Clock::time_point until) {
    until_ = until;
    next(R"({"op":"hello"})");
  }
  long long polls = 0, served = 0, retries = 0;
  std::vector<double> ms;

 private:
  void next(std::string body) {
    body_ = std::move(body);
    started_ = Clock::now();
    attempt();
  }
  void attempt() {
    if (!stream_) {
      stream_ = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(io_, tls_);
      auto& socket = beast::get_lowest_layer(*stream_).socket();
      boost::system::error_code ec;
      socket.open(tcp::v4(), ec);
      socket.bind(tcp::endpoint(asio::ip::make_address("127.0.2.1"), 0), ec);
      beast::get_lowest_layer(*stream_).expires_at(started_ + std::chrono::seconds(10));
      beast::get_lowest_layer(*stream_).async_connect(server_, [this](beast::error_code e) {
        if (e) return failed();
        stream_->async_handshake(asio::ssl::stream_base::client, [this](beast::error_code e2) {
          if (e2) return failed();
          send();
        });
      });
      return;
    }
    send();
  }
  void send() {
    req_ = {http::verb::post, "/signal.php", 11};
    req_.set(http::field::host, "127.0.0.1");
    req_.set(http::field::content_type, "application/json; charset=utf-8");
    req_.keep_alive(true);
    req_.body() = body_;
    req_.prepare_payload();
    res_ = {};
    beast::get_lowest_layer(*stream_).expires_at(started_ + std::chrono::seconds(10));
    http::async_write(*stream_, req_, [this](beast::error_code ec, std::size_t) {
      if (ec) return failed();
      http::async_read(*stream_, buffer_, res_, [this](beast::error_code e, std::size_t) {
        if (e) return failed();
        done(res_.result_int(), res_.body());
      });
    });
  }
  void failed() {
    stream_.reset();
    buffer_.clear();
    if (Clock::now() < started_ + std::chrono::seconds(10)) {
      ++retries;
      timer_.expires_after(milliseconds(50));
      timer_.async_wait([this](beast::error_code) { attempt(); });
      return;
    }
    done(0, {});
  }
  void done(int status, const std::string& text) {
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
    nlohmann::json reply = nlohmann::json::parse(text, nullptr, false);
    if (client_.empty()) {
      // The hello; without it there is nothing to poll, so it is asked again.
      if (status == 200 && reply.is_object() && reply["client"].is_string()) client_ = reply["client"];
    } else {
      ++polls;
      if (status == 200) {
        ++served;
        ms.push_back(took);
      } else {
        std::fprintf(stderr, "bystander poll: status %d\n", status);
      }
    }
    if (Clock::now() >= until_) return;
    timer_.expires_at(started_ + milliseconds(250));
    timer_.async_wait([this](beast::error_code) {
      next(client_.empty() ? std::string(R"({"op":"hello"})")
                           : nlohmann::json{{"client", client_}, {"out", nlohmann::json::array()}}.dump());
    });
  }

  asio::io_context& io_;
  asio::ssl::context& tls_;
  tcp::endpoint server_;
  asio::steady_timer timer_;
  std::unique_ptr<beast::ssl_stream<beast::tcp_stream>> stream_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> req_;
  http::response<http::string_body> res_;
  std::string body_, client_;
  Clock::time_point started_, until_;
};

bool parseArgs(const std::vector<std::string>& args, Settings& s) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto next = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : std::string(); };
    try {
      if (a == "--addresses") s.addresses = std::stoi(next());
      else if (a == "--per-address") s.perAddress = std::stoi(next());
      else if (a == "--seconds") s.seconds = std::stoi(next());
      else if (a == "--threads") s.threads = std::stoi(next());
      else if (a == "--server") s.server = next();
      else return false;
    } catch (const std::exception&) {
      return false;
    }
  }
  return s.addresses > 0 && s.addresses <= 250 && s.perAddress > 0 && s.seconds > 0 && s.seconds <= 600 &&
         s.threads > 0;
}

void raiseOwnDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  std::ifstream in("/proc/sys/fs/nr_open");
  rlim_t ceiling = 0;
  if (in >> ceiling && ceiling > limit.rlim_max) {
    const rlimit wanted{ceiling, ceiling};
    if (setrlimit(RLIMIT_NOFILE, &wanted) == 0) return;
  }
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

int runHostileBench(const std::vector<std::string>& args) {
  Settings s;
  if (shortForm()) {
    s.addresses = 4;
    s.perAddress = 25;
    s.seconds = 3;
  }
  if (!parseArgs(args, s)) {
    std::fprintf(stderr,
                 "usage: kelo-bench hostile [--addresses N (≤ 250)] [--per-address N] [--seconds N (≤ 600)] "
                 "[--threads N] [--server PATH]\n");
    return 2;
  }
  raiseOwnDescriptorLimit();
  char dirTemplate[] = "/tmp/kelo-bench-hostile-XXXXXX";
  if (!mkdtemp(dirTemplate)) return 1;
  const fs::path dir(dirTemplate);
  int rc = 0;
  {
    Server server;
    if (!server.start(s, dir)) {
      fs::remove_all(dir);
      return 1;
    }
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), server.port());
    auto tlsContext = [&] {
      auto tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
      tls->load_verify_file((dir / "cert.pem").string());
      tls->set_verify_mode(asio::ssl::verify_peer);
      return tls;
    };
    const double rssIdle = server.memoryMb("VmRSS:");
    const auto t0 = Clock::now();
    const auto until = t0 + std::chrono::seconds(s.seconds);

    std::atomic<bool> stopping{false};
    AttackCounts counts;
    // The attackers, spread over worker threads by address.
    std::vector<std::unique_ptr<asio::io_context>> ios;
    std::vector<std::unique_ptr<asio::ssl::context>> tlss;
    std::vector<std::thread> threads;
    for (int t = 0; t < s.threads; ++t) {
      ios.push_back(std::make_unique<asio::io_context>(1));
      tlss.push_back(tlsContext());
    }
    std::vector<std::shared_ptr<Hog>> hogs;
    for (int a = 0; a < s.addresses; ++a) {
      const auto source = asio::ip::make_address("127.0.1." + std::to_string(a + 1));
      const auto t = static_cast<std::size_t>(a % s.threads);
      for (int i = 0; i < s.perAddress; ++i)
        hogs.push_back(std::make_shared<Hog>(*ios[t], *tlss[t], endpoint, source, i % 2 == 1, counts, stopping));
    }
    // The attack builds up over the first third of the run, every address at once.
    const auto ramp = std::chrono::seconds(s.seconds) / 3;
    std::vector<std::shared_ptr<asio::steady_timer>> starts;
    for (std::size_t i = 0; i < hogs.size(); ++i) {
      auto h = hogs[i];
      auto& io = *ios[static_cast<std::size_t>(static_cast<int>(i) / s.perAddress % s.threads)];
      const auto round = static_cast<long long>(i) % s.perAddress;
      auto timer = std::make_shared<asio::steady_timer>(io, t0 + ramp * round / s.perAddress);
      timer->async_wait([h](boost::system::error_code ec) {
        if (!ec) h->start();
      });
      starts.push_back(std::move(timer));
    }
    for (auto& io : ios) threads.emplace_back([&io] { io->run(); });

    // The bystander on a thread of its own.
    asio::io_context bystanderIo(1);
    auto bystanderTls = tlsContext();
    Bystander bystander(bystanderIo, *bystanderTls, endpoint);
    bystander.start(until);
    std::thread bystanderThread([&] { bystanderIo.run(); });

    double rssMost = 0;
    while (Clock::now() < until) {
      rssMost = std::max(rssMost, server.memoryMb("VmRSS:"));
      std::this_thread::sleep_for(milliseconds(250));
    }
    const long long openAtEnd = counts.open.load();
    bystanderThread.join();
    stopping = true;
    for (auto& io : ios) io->stop();
    for (auto& t : threads) t.join();
    hogs.clear();
    starts.clear();
    ios.clear();  // with the handlers they hold, before the TLS contexts they use
    tlss.clear();

    std::vector<double> ms = bystander.ms;
    std::sort(ms.begin(), ms.end());
    auto pct = [&](double p) {
      return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * static_cast<double>(ms.size())))];
    };
    const double servedPct = bystander.polls ? 100.0 * static_cast<double>(bystander.served) / static_cast<double>(bystander.polls) : 0;
    const double hwm = server.memoryMb("VmHWM:");
    std::printf("attack_addresses %d\n", s.addresses);
    std::printf("attack_connections_wanted %d\n", s.addresses * s.perAddress);
    std::printf("attack_connections_open_most %lld\n", counts.mostOpen.load());
    std::printf("attack_connections_open_at_end %lld\n", openAtEnd);
    std::printf("attack_connections_opened %lld\n", counts.opened.load());
    std::printf("attack_connections_closed_by_server %lld\n", counts.closedByServer.load());
    std::printf("attack_connects_refused_or_failed %lld\n", counts.refusedOrFailed.load());
    std::printf("bystander_polls %lld\n", bystander.polls);
    std::printf("bystander_served_pct %.2f\n", servedPct);
    std::printf("bystander_retries %lld\n", bystander.retries);
    std::printf("bystander_p50_ms %.1f\n", pct(0.50));
    std::printf("bystander_p99_ms %.1f\n", pct(0.99));
    std::printf("bystander_max_ms %.1f\n", ms.empty() ? 0.0 : ms.back());
    std::printf("server_rss_idle_mb %.1f\n", rssIdle);
    std::printf("server_rss_most_mb %.1f\n", rssMost);
    std::printf("server_rss_peak_mb %.1f\n", hwm);
    // The short form's load is too small for its figures to say anything.
    if (!shortForm() && (servedPct < 99.0 || hwm >= 512.0)) {
      std::fprintf(stderr, "target missed: bystander served %.2f %% (≥ 99), server peak %.1f MB (< 512)\n", servedPct,
                   hwm);
      rc = 1;
    }
    const std::string log = server.log();
    std::smatch m;
    static const std::regex slots("([0-9]+) connections at most");
    if (std::regex_search(log, m, slots)) std::printf("server_connection_slots %s\n", m[1].str().c_str());
  }
  fs::remove_all(dir);
  return rc;
}

KELO_BENCH_COMMAND(hostile, runHostileBench);

}  // namespace
}  // namespace kelo::bench
