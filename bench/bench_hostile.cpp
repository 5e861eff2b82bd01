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
// The server's resident memory is read every 250 ms, and once more after the
// attack's connections have closed. Prints key value lines.
// Two more cases (--case): "office", an office of hosts behind one address
// while strangers take every connection slot, and "addresses", a device tried
// from many addresses while a viewer retries (see runOffice, runAddresses).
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
#include <functional>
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
  // "flood" (below), "office" or "addresses".
  std::string scenario = "flood";
  int addresses = 0;  // 0: the case's own (flood 80, office 26, addresses 200)
  int perAddress = 250;
  int seconds = 60;
  int threads = 4;
  std::string server = KELO_SIGNAL_BINARY;
};

// kelo-signal with its default limits; stopped on destruction.
class Server : public SignalServerChild {
 public:
  bool start(const Settings& s, const fs::path& dir, const std::vector<std::string>& options = {}) {
    return SignalServerChild::start(s.server, dir, options);
  }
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
        stopping_(stopping), timer_(io), end_(io) {}

  // A connection held this long and then closed by the attacker, never opened again.
  void holdFor(std::chrono::milliseconds lifetime) { lifetime_ = lifetime; }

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
        if (self->lifetime_.count() > 0) {
          self->end_.expires_after(self->lifetime_);
          self->end_.async_wait([self, s](boost::system::error_code ec3) {
            if (ec3) return;
            boost::system::error_code ignored;
            s->next_layer().close(ignored);
          });
        }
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
    if (stopping_ || lifetime_.count() > 0) return;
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
  asio::steady_timer end_;
  std::chrono::milliseconds lifetime_{0};
  std::shared_ptr<asio::ssl::stream<tcp::socket>> stream_;
  std::array<char, 4096> buffer_{};
  bool connected_ = false;
};

// One client of the server as the app's HTTP client behaves: one keep-alive
// connection from a source address of its own; each request has 10 s to be
// answered and is sent again on a new connection when the old one was closed
// meanwhile or the new one refused.
class JsonClient {
 public:
  using Done = std::function<void(int status, const nlohmann::json& reply)>;

  JsonClient(asio::io_context& io, asio::ssl::context& tls, tcp::endpoint server, asio::ip::address source)
      : io_(io), tls_(tls), server_(server), source_(source), timer_(io) {}

  void post(nlohmann::json body, Done done) {
    body_ = body.dump();
    done_ = std::move(done);
    started_ = Clock::now();
    attempt();
  }
  long long connections = 0;  // made, the first one and every one after a close
  long long retries = 0;      // requests sent again on a new connection

 private:
  void attempt() {
    if (stream_) return send();
    stream_ = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(io_, tls_);
    auto& socket = beast::get_lowest_layer(*stream_).socket();
    boost::system::error_code ec;
    socket.open(source_.is_v4() ? tcp::v4() : tcp::v6(), ec);
    socket.bind(tcp::endpoint(source_, 0), ec);
    beast::get_lowest_layer(*stream_).expires_at(started_ + std::chrono::seconds(10));
    beast::get_lowest_layer(*stream_).async_connect(server_, [this](beast::error_code e) {
      if (e) return failed();
      stream_->async_handshake(asio::ssl::stream_base::client, [this](beast::error_code e2) {
        if (e2) return failed();
        ++connections;
        send();
      });
    });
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
        finish(res_.result_int(), res_.body());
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
    finish(0, {});
  }
  void finish(int status, const std::string& text) {
    Done done = std::move(done_);
    done(status, nlohmann::json::parse(text, nullptr, false));
  }

  asio::io_context& io_;
  asio::ssl::context& tls_;
  tcp::endpoint server_;
  asio::ip::address source_;
  asio::steady_timer timer_;
  std::unique_ptr<beast::ssl_stream<beast::tcp_stream>> stream_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> req_;
  http::response<http::string_body> res_;
  std::string body_;
  Done done_;
  Clock::time_point started_;
};

// The ordinary client: hello, then a poll every 250 ms, each with 10 s to be answered.
class Bystander {
 public:
  Bystander(asio::io_context& io, asio::ssl::context& tls, tcp::endpoint server)
      : client_(io, tls, server, asio::ip::make_address("127.0.2.1")), timer_(io) {}

  void start(Clock::time_point until) {
    until_ = until;
    next();
  }
  long long retries() const { return client_.retries; }
  long long polls = 0, served = 0;
  std::vector<double> ms;

 private:
  void next() {
    started_ = Clock::now();
    const nlohmann::json body = id_.empty() ? nlohmann::json{{"op", "hello"}}
                                            : nlohmann::json{{"client", id_}, {"out", nlohmann::json::array()}};
    client_.post(body, [this](int status, const nlohmann::json& reply) { done(status, reply); });
  }
  void done(int status, const nlohmann::json& reply) {
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
    if (id_.empty()) {
      // The hello; without it there is nothing to poll, so it is asked again.
      if (status == 200 && reply.is_object() && reply["client"].is_string()) id_ = reply["client"];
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
    timer_.async_wait([this](beast::error_code) { next(); });
  }

  JsonClient client_;
  asio::steady_timer timer_;
  std::string id_;
  Clock::time_point started_, until_;
};

nlohmann::json pollBody(const std::string& client, nlohmann::json out = nlohmann::json::array()) {
  return {{"client", client}, {"out", std::move(out)}};
}
nlohmann::json inbox(const nlohmann::json& reply) {
  return reply.is_object() && reply.contains("in") && reply["in"].is_array() ? reply["in"] : nlohmann::json::array();
}

// A host as the app runs one: hello, "register", then a poll every `interval`;
// after 4 failed polls in a row it has lost the server and starts again 2 s
// later, registering with the ID and token it was given.
class AppHost {
 public:
  AppHost(asio::io_context& io, asio::ssl::context& tls, tcp::endpoint server, asio::ip::address source,
          milliseconds interval, Clock::time_point until)
      : client_(io, tls, server, source), timer_(io), interval_(interval), until_(until) {}

  void start() {
    client_.post({{"op", "hello"}}, [this](int status, const nlohmann::json& reply) {
      if (status != 200 || !reply.is_object() || !reply["client"].is_string()) return later(milliseconds(5000), true);
      clientId_ = reply["client"];
      nlohmann::json reg = {{"t", "register"}, {"id", id_.empty() ? nlohmann::json() : nlohmann::json(id_)},
                            {"token", token_.empty() ? nlohmann::json() : nlohmann::json(token_)}, {"name", "Ofis"}};
      poll(nlohmann::json::array({reg}));
    });
  }
  const std::string& id() const { return id_; }
  long long polls = 0, served = 0, lostServer = 0, connections() const { return client_.connections; }
  // Requests shown, by whole minutes since `from`.
  std::vector<int> requestsByMinute;
  Clock::time_point from;

 private:
  void poll(nlohmann::json out = nlohmann::json::array()) {
    if (Clock::now() >= until_) return;
    ++polls;
    client_.post(pollBody(clientId_, std::move(out)), [this](int status, const nlohmann::json& reply) {
      if (status != 200) {
        if (++failures_ >= 4) {
          failures_ = 0;
          ++lostServer;
          return later(milliseconds(2000), true);
        }
        return later(interval_, false);
      }
      ++served;
      failures_ = 0;
      for (const auto& m : inbox(reply)) {
        if (m.value("t", "") == "registered") {
          id_ = m.value("id", id_);
          if (m.contains("token") && m["token"].is_string()) token_ = m["token"];
        }
        if (m.value("t", "") == "request") {
          const auto minute = static_cast<std::size_t>(
              std::chrono::duration_cast<std::chrono::minutes>(Clock::now() - from).count());
          if (requestsByMinute.size() <= minute) requestsByMinute.resize(minute + 1, 0);
          ++requestsByMinute[minute];
        }
      }
      later(interval_, false);
    });
  }
  void later(milliseconds delay, bool again) {
    timer_.expires_after(delay);
    timer_.async_wait([this, again](beast::error_code ec) {
      if (ec) return;
      if (again)
        start();
      else
        poll();
    });
  }

  JsonClient client_;
  asio::steady_timer timer_;
  milliseconds interval_;
  Clock::time_point until_;
  std::string clientId_, id_, token_;
  int failures_ = 0;
};

// A viewer's try at a device: hello, "connect", and on "pending" a "bye" that
// withdraws it. done gets "pending" or the error code.
void tryDevice(JsonClient& client, const std::string& id, std::function<void(const std::string&)> done) {
  client.post({{"op", "hello"}}, [&client, id, done](int status, const nlohmann::json& reply) {
    if (status != 200 || !reply.is_object() || !reply["client"].is_string()) return done("no client");
    const std::string viewer = reply["client"];
    nlohmann::json connect = {{"t", "connect"}, {"id", id}, {"name", "Dizüstü"}, {"auth", {{"dev", "bench"}}}};
    client.post(pollBody(viewer, nlohmann::json::array({connect})), [&client, viewer, done](int s, const nlohmann::json& r) {
      const nlohmann::json in = inbox(r);
      if (s != 200 || in.empty()) return done("status " + std::to_string(s));
      if (in[0].value("t", "") != "pending") return done(in[0].value("code", "?"));
      const std::string sid = in[0].value("sid", "");
      client.post(pollBody(viewer, nlohmann::json::array({{{"t", "bye"}, {"sid", sid}}})),
                  [done](int, const nlohmann::json&) { done("pending"); });
    });
  });
}

std::unique_ptr<asio::ssl::context> clientTls(const fs::path& dir) {
  auto tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
  tls->load_verify_file((dir / "cert.pem").string());
  tls->set_verify_mode(asio::ssl::verify_peer);
  return tls;
}

// The office case: 40 hosts behind one address (127.0.3.1) poll every 2.5 s
// while `addresses` attacking addresses (127.0.1.x) hold 10 connections each
// with a small request every 10 s, and 10 new connections a second come from
// them by turns, each held 10 s; the server has 300 connection slots, so the
// attack takes more than all of them. At the end a viewer tries every host.
int runOffice(const Settings& s, const fs::path& dir) {
  Server server;
  if (!server.start(s, dir, {"--max-connections", "300"})) return 1;
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), server.port());
  const auto t0 = Clock::now();
  const auto until = t0 + std::chrono::seconds(s.seconds);
  std::atomic<bool> stopping{false};

  asio::io_context officeIo(1);
  auto officeTls = clientTls(dir);
  std::vector<std::unique_ptr<AppHost>> hosts;
  for (int i = 0; i < 40; ++i) {
    hosts.push_back(std::make_unique<AppHost>(officeIo, *officeTls, endpoint, asio::ip::make_address("127.0.3.1"),
                                              milliseconds(2500), until));
    hosts.back()->start();
  }
  std::thread officeThread([&] { officeIo.run(); });

  AttackCounts counts;
  std::vector<std::unique_ptr<asio::io_context>> ios;
  std::vector<std::unique_ptr<asio::ssl::context>> tlss;
  for (int t = 0; t < s.threads; ++t) {
    ios.push_back(std::make_unique<asio::io_context>(1));
    tlss.push_back(clientTls(dir));
  }
  std::vector<std::shared_ptr<Hog>> hogs;
  std::vector<std::shared_ptr<asio::steady_timer>> starts;
  auto source = [](int a) { return asio::ip::make_address("127.0.1." + std::to_string(a % 250 + 1)); };
  // The held connections, opened over the first 5 s once the office is up.
  for (int a = 0; a < s.addresses; ++a)
    for (int i = 0; i < 10; ++i) {
      const auto t = static_cast<std::size_t>(a % s.threads);
      auto h = std::make_shared<Hog>(*ios[t], *tlss[t], endpoint, source(a), false, counts, stopping);
      auto timer = std::make_shared<asio::steady_timer>(*ios[t], t0 + milliseconds(2000 + 5000 * i / 10));
      timer->async_wait([h](boost::system::error_code ec) {
        if (!ec) h->start();
      });
      hogs.push_back(std::move(h));
      starts.push_back(std::move(timer));
    }
  // Ten new connections a second from the attacking addresses by turns, each held 10 s.
  const int churn = (s.seconds - 2) * 10;
  for (int n = 0; n < churn; ++n) {
    const auto t = static_cast<std::size_t>(n % s.threads);
    auto h = std::make_shared<Hog>(*ios[t], *tlss[t], endpoint, source(n % s.addresses), false, counts, stopping);
    h->holdFor(milliseconds(10000));
    auto timer = std::make_shared<asio::steady_timer>(*ios[t], t0 + milliseconds(2000 + 100 * n));
    timer->async_wait([h](boost::system::error_code ec) {
      if (!ec) h->start();
    });
    hogs.push_back(std::move(h));
    starts.push_back(std::move(timer));
  }
  std::vector<std::thread> threads;
  for (auto& io : ios) threads.emplace_back([&io] { io->run(); });

  officeThread.join();  // the hosts stop polling at `until`
  // A viewer tries every host now, while the attack goes on: online or not.
  asio::io_context viewerIo(1);
  auto viewerTls = clientTls(dir);
  std::vector<std::unique_ptr<JsonClient>> viewers;
  int online = 0, offline = 0, other = 0;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    // Ten tries per address keeps within its 20 a minute.
    viewers.push_back(std::make_unique<JsonClient>(viewerIo, *viewerTls, endpoint,
                                                   asio::ip::make_address("127.0.2." + std::to_string(1 + i / 10))));
    if (hosts[i]->id().empty()) {
      ++offline;
      continue;
    }
    tryDevice(*viewers.back(), hosts[i]->id(), [&](const std::string& got) {
      online += got == "pending";
      offline += got == "offline";
      other += got != "pending" && got != "offline";
    });
  }
  viewerIo.run();
  stopping = true;
  for (auto& io : ios) io->stop();
  for (auto& t : threads) t.join();
  hogs.clear();
  starts.clear();
  ios.clear();
  tlss.clear();

  long long polls = 0, served = 0, lost = 0, connections = 0;
  for (const auto& h : hosts) {
    polls += h->polls;
    served += h->served;
    lost += h->lostServer;
    connections += h->connections();
  }
  std::printf("attack_addresses %d\n", s.addresses);
  std::printf("attack_connections_open_most %lld\n", counts.mostOpen.load());
  std::printf("attack_connections_closed_by_server %lld\n", counts.closedByServer.load());
  std::printf("attack_connects_refused_or_failed %lld\n", counts.refusedOrFailed.load());
  std::printf("office_hosts 40\n");
  std::printf("office_polls %lld\n", polls);
  std::printf("office_polls_served_pct %.2f\n", polls ? 100.0 * static_cast<double>(served) / static_cast<double>(polls) : 0.0);
  std::printf("office_connections %lld\n", connections);
  std::printf("office_server_lost %lld\n", lost);
  std::printf("office_hosts_online_at_end %d\n", online);
  std::printf("office_hosts_offline_at_end %d\n", offline);
  if (other) std::printf("office_hosts_other_answer %d\n", other);
  return online == 40 ? 0 : 1;
}

// The many-address case: `addresses` attacking addresses (127.0.1.x) spend one
// device's budget: at the start of every minute each tries it 6 times in a
// row (its share a minute), from clients of its own, while its host
// (127.0.3.1) polls every 250 ms and counts the requests it is shown each
// minute; a viewer from an address of its own (127.0.2.1) tries every 11 s and
// withdraws each try that gets through.
int runAddresses(const Settings& s, const fs::path& dir) {
  Server server;
  if (!server.start(s, dir)) return 1;
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), server.port());
  const auto t0 = Clock::now();
  const auto until = t0 + std::chrono::seconds(s.seconds);
  asio::io_context io(1);
  auto tls = clientTls(dir);
  AppHost host(io, *tls, endpoint, asio::ip::make_address("127.0.3.1"), milliseconds(250), until);
  host.start();
  std::vector<std::unique_ptr<JsonClient>> attackers;
  std::vector<std::unique_ptr<asio::steady_timer>> timers;
  long long attackTries = 0, attackThrough = 0;
  int viewerTries = 0, viewerThrough = 0;
  double longestWait = 0;
  Clock::time_point lastThrough = t0 + milliseconds(2000);
  auto count = [&](bool viewer, const std::string& got) {
    const bool through = got == "pending";
    if (!viewer) {
      ++attackTries;
      attackThrough += through;
      return;
    }
    ++viewerTries;
    viewerThrough += through;
    if (!through) return;
    longestWait = std::max(longestWait, std::chrono::duration<double>(Clock::now() - lastThrough).count());
    lastThrough = Clock::now();
  };
  // `left` tries of the device one after another from `client`.
  std::function<void(JsonClient&, int, bool)> tries = [&](JsonClient& client, int left, bool viewer) {
    if (left == 0 || host.id().empty()) return;
    tryDevice(client, host.id(), [&, left, viewer](const std::string& got) {
      count(viewer, got);
      tries(client, left - 1, viewer);
    });
  };
  // `burst` tries every `period` from `client`, the first at `at`, until the end.
  std::function<void(JsonClient&, asio::steady_timer&, Clock::time_point, int, milliseconds, bool)> every =
      [&](JsonClient& client, asio::steady_timer& timer, Clock::time_point at, int burst, milliseconds period,
          bool viewer) {
        if (at >= until) return;
        timer.expires_at(at);
        timer.async_wait([&, at, burst, period, viewer](boost::system::error_code ec) {
          if (!ec) tries(client, burst, viewer);
          every(client, timer, at + period, burst, period, viewer);
        });
      };
  // The attack starts 2 s in, once the host has registered; the host counts from then.
  host.from = t0 + milliseconds(2000);
  for (int a = 0; a < s.addresses; ++a) {
    attackers.push_back(std::make_unique<JsonClient>(io, *tls, endpoint,
                                                     asio::ip::make_address("127.0.1." + std::to_string(a % 250 + 1))));
    timers.push_back(std::make_unique<asio::steady_timer>(io));
    every(*attackers.back(), *timers.back(), host.from + milliseconds(1000 * a / s.addresses), 6, milliseconds(60000),
          false);
  }
  JsonClient viewer(io, *tls, endpoint, asio::ip::make_address("127.0.2.1"));
  asio::steady_timer viewerTimer(io);
  every(viewer, viewerTimer, host.from + milliseconds(5000), 1, milliseconds(11000), true);
  io.run();
  longestWait = std::max(longestWait, std::chrono::duration<double>(Clock::now() - lastThrough).count());
  int most = 0;
  // Whole minutes only: the last part of one says nothing.
  const auto minutes = static_cast<std::size_t>(std::chrono::duration_cast<std::chrono::minutes>(until - host.from).count());
  for (std::size_t m = 0; m < std::min(minutes, host.requestsByMinute.size()); ++m) most = std::max(most, host.requestsByMinute[m]);
  std::printf("attack_addresses %d\n", s.addresses);
  std::printf("attack_tries %lld\n", attackTries);
  std::printf("attack_tries_through %lld\n", attackThrough);
  std::printf("host_requests_first_minute %d\n", host.requestsByMinute.empty() ? 0 : host.requestsByMinute[0]);
  std::printf("host_requests_per_minute_most %d\n", most);
  std::printf("viewer_tries %d\n", viewerTries);
  std::printf("viewer_through %d\n", viewerThrough);
  std::printf("viewer_longest_wait_s %.1f\n", longestWait);
  return 0;
}

bool parseArgs(const std::vector<std::string>& args, Settings& s) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto next = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : std::string(); };
    try {
      if (a == "--case") s.scenario = next();
      else if (a == "--addresses") s.addresses = std::stoi(next());
      else if (a == "--per-address") s.perAddress = std::stoi(next());
      else if (a == "--seconds") s.seconds = std::stoi(next());
      else if (a == "--threads") s.threads = std::stoi(next());
      else if (a == "--server") s.server = next();
      else return false;
    } catch (const std::exception&) {
      return false;
    }
  }
  if (s.addresses == 0) s.addresses = s.scenario == "office" ? 26 : s.scenario == "addresses" ? 200 : 80;
  return (s.scenario == "flood" || s.scenario == "office" || s.scenario == "addresses") && s.addresses > 0 &&
         s.addresses <= 250 && s.perAddress > 0 && s.seconds > 0 && s.seconds <= 600 && s.threads > 0;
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
                 "usage: kelo-bench hostile [--case flood|office|addresses] [--addresses N (≤ 250)] "
                 "[--per-address N] [--seconds N (≤ 600)] [--threads N] [--server PATH]\n");
    return 2;
  }
  if (s.scenario != "flood") {
    raiseOwnDescriptorLimit();
    char caseDir[] = "/tmp/kelo-bench-hostile-XXXXXX";
    if (!mkdtemp(caseDir)) return 1;
    const int caseRc = s.scenario == "office" ? runOffice(s, caseDir) : runAddresses(s, caseDir);
    fs::remove_all(caseDir);
    return caseRc;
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
    // Once the attack's connections are closed, what the server still holds.
    auto descriptors = [&] {
      std::error_code ec;
      long n = 0;
      for (auto it = fs::directory_iterator("/proc/" + std::to_string(server.pid()) + "/fd", ec);
           !ec && it != fs::directory_iterator(); it.increment(ec))
        ++n;
      return n;
    };
    for (int i = 0; i < 200 && descriptors() > 64; ++i) std::this_thread::sleep_for(milliseconds(50));
    double rssAfter = server.memoryMb("VmRSS:");
    for (int i = 0; i < 12; ++i) {
      std::this_thread::sleep_for(milliseconds(250));
      rssAfter = std::min(rssAfter, server.memoryMb("VmRSS:"));
    }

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
    std::printf("bystander_retries %lld\n", bystander.retries());
    std::printf("bystander_p50_ms %.1f\n", pct(0.50));
    std::printf("bystander_p99_ms %.1f\n", pct(0.99));
    std::printf("bystander_max_ms %.1f\n", ms.empty() ? 0.0 : ms.back());
    std::printf("server_rss_idle_mb %.1f\n", rssIdle);
    std::printf("server_rss_most_mb %.1f\n", rssMost);
    std::printf("server_rss_peak_mb %.1f\n", hwm);
    std::printf("server_rss_after_close_mb %.1f\n", rssAfter);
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
