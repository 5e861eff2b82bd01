// kelo-bench signal: starts kelo-signal on loopback with a throw-away
// certificate and plays many clients against it, each polling the way the
// app's SignalClient does (at once when it has something to send, every 250 ms
// for 15 s after its last traffic, every 2.5 s when quiet):
//   - idle hosts: hello, register, then poll;
//   - viewers started at a steady rate, each setting up one session with a
//     random host: connect, pending, accepted, the offer, its answer and
//     candidates both ways, then the host's bye.
// Requests travel over a bounded pool of keep-alive TLS connections per worker
// thread. The load is measured twice: alone, then while one attacker client
// sends, back to back over one connection, polls of 261 kB holding 87,000
// empty objects (as messages, and inside one message, by turns), which once
// held the server's one thread for seconds. Prints key value lines.
// --short: 100 hosts, 20 set-ups a second, 2 s of warm-up, 3 s per measurement.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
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
using Json = nlohmann::json;
using std::chrono::milliseconds;

// These mirror the client's poll rhythm: a poll goes out at once when messages are queued, after
// 250 ms while the last traffic is under 15 s old, and after 2.5 s once it is older;
// SimClient::poll picks between the three.
constexpr int kBusyIntervalMs = 250;
constexpr int kQuietIntervalMs = 2500;
constexpr auto kQuietAfter = std::chrono::seconds(15);

// These are the defaults for a full run. runSignalBench shrinks them for --short before parseArgs
// reads the flags, so a flag overrides the short form; warmupSeconds has no flag.
struct Settings {
  int hosts = 2000;
  int setupsPerSecond = 100;
  int seconds = 15;         // measured window
  // Set-ups run this long before the window opens, so that the share of hosts
  // in their 15 s of fast polling after a session has settled.
  int warmupSeconds = 15;
  // Hosts are striped over the workers by index modulo this count, and the viewer rate is split
  // evenly among them.
  int threads = 3;         // client worker threads
  // The total of keep-alive connections is threads times this, for example 3 × 32 = 96, printed as
  // "connections".
  int poolPerThread = 32;  // keep-alive connections per worker
  std::string server = KELO_SIGNAL_BINARY;
};

// The server as a child process; stops it on destruction.
class ServerProcess : public SignalServerChild {
 public:
  bool start(const Settings& s, const fs::path& dir) {
    // Every simulated client comes from 127.0.0.1, thousands of them: the
    // per-address limits must not bite. So the attacker is not held back by them
    // either, and what is measured is the cost of its requests themselves.
    return SignalServerChild::start(s.server, dir, loopbackClientLimits());
  }
  // User plus system CPU time of the server so far.
  double cpuSeconds() const {
    // Field 2 of /proc/<pid>/stat is the command name in parentheses, which may hold spaces, so
    // parsing starts after the last ')'. The +2 skips the ')' and the following space, which
    // leaves the state as field 3. If the file cannot be read, the string is empty, rfind fails,
    // and 0 is returned.
    std::ifstream in("/proc/" + std::to_string(pid()) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    const auto close = all.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(all.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    // Here i is the /proc field number. utime is field 14 and stime field 15, both in clock ticks
    // and summed over all the server's threads.
    for (int i = 3; i <= 15 && fields >> f; ++i) {
      if (i == 14) utime = std::stoull(f);
      if (i == 15) stime = std::stoull(f);
    }
    // Ticks become seconds here: for example, 250 ticks at 100 ticks per second give 2.5 s.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
};

// A bounded pool of keep-alive HTTPS connections of one worker; requests wait
// in order for a free connection.
class Pool {
 public:
  using Done = std::function<void(int status, std::string body)>;

  // Every connection starts idle and unconnected. TCP and TLS are opened only when a request first
  // runs on it.
  Pool(asio::io_context& io, asio::ssl::context& tls, asio::ip::tcp::endpoint server, int size)
      : io_(io), tls_(tls), server_(server) {
    for (int i = 0; i < size; ++i) idle_.push_back(std::make_shared<Conn>(*this));
  }

  // The submission time is stamped here, so a latency includes the time spent waiting for a free
  // connection. pump() starts the request at once if a connection is idle.
  void submit(std::string body, Done done) {
    waiting_.push_back({std::move(body), std::move(done), Clock::now(), 0});
    pump();
  }
  // Latencies (ms) of requests that completed while recording.
  std::vector<double> latencies;
  // Worker::setRecording flips this. finish() appends latencies only while it is true.
  bool recording = false;
  // This is raised once per failed attempt, not per request: a request that fails twice and then
  // succeeds adds 2.
  long long errors = 0;

 private:
  struct Request {
    std::string body;
    Done done;
    Clock::time_point submitted;
    // This counts the failed attempts so far; fail() gives up at 3.
    int attempts;
  };
  struct Conn : std::enable_shared_from_this<Conn> {
    explicit Conn(Pool& p) : pool(p) { reset(); }
    // A fresh stream is built so that a reconnection starts a new TLS session rather than reusing
    // the state of the broken one.
    void reset() { stream = std::make_unique<asio::ssl::stream<beast::tcp_stream>>(pool.io_, pool.tls_); }
    void run(Request r) {
      request = std::move(r);
      if (!connected) {
        reset();
        // A single 10 s deadline covers both the connect and the handshake, since the handshake
        // reads and writes through this lowest layer.
        beast::get_lowest_layer(*stream).expires_after(std::chrono::seconds(10));
        beast::get_lowest_layer(*stream).async_connect(pool.server_, [self = shared_from_this()](beast::error_code ec) {
          if (ec) return self->fail();
          self->stream->async_handshake(asio::ssl::stream_base::client, [self](beast::error_code ec2) {
            if (ec2) return self->fail();
            self->connected = true;
            self->send();
          });
        });
        return;
      }
      send();
    }
    void send() {
      // The request is a POST to /signal.php with HTTP version 11, meaning 1.1. prepare_payload
      // sets Content-Length so that the connection can stay open for the next request.
      req = {http::verb::post, "/signal.php", 11};
      req.set(http::field::host, "127.0.0.1");
      req.set(http::field::content_type, "application/json; charset=utf-8");
      req.keep_alive(true);
      req.body() = request.body;
      req.prepare_payload();
      // The response is cleared so that each answer is parsed into an empty message. The buffer is
      // kept, because on a kept connection it may already hold bytes read beyond the previous
      // answer.
      res = {};
      // Set once, this deadline bounds the write and the read together.
      beast::get_lowest_layer(*stream).expires_after(std::chrono::seconds(10));
      http::async_write(*stream, req, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return self->fail();
        http::async_read(*self->stream, self->buffer, self->res, [self](beast::error_code ec2, std::size_t) {
          if (ec2) return self->fail();
          self->finish(self->res.result_int(), std::move(self->res.body()));
        });
      });
    }
    // After this, run() reconnects before the retry. The retry keeps the original submission time,
    // so its latency includes the failed tries. The attempt count goes 0→1 (retry), 1→2 (retry),
    // then 2→3, which finishes with status 0 and an empty body.
    void fail() {
      connected = false;
      buffer.clear();
      ++pool.errors;
      if (++request.attempts < 3) return run(std::move(request));
      finish(0, {});
    }
    // done is moved out and this connection is put back on the idle list before done is called. A
    // submit made inside done can therefore run at once, possibly on this very connection, without
    // clobbering the request being finished. pump() afterwards serves the requests still waiting.
    void finish(int status, std::string body) {
      if (pool.recording)
        pool.latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - request.submitted).count());
      Done done = std::move(request.done);
      pool.idle_.push_back(shared_from_this());
      done(status, std::move(body));
      pool.pump();
    }

    Pool& pool;
    std::unique_ptr<asio::ssl::stream<beast::tcp_stream>> stream;
    bool connected = false;
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    http::response<http::string_body> res;
    Request request;
  };

  // The most recently freed connection (LIFO) takes the oldest waiting request (FIFO).
  void pump() {
    while (!idle_.empty() && !waiting_.empty()) {
      auto conn = idle_.back();
      idle_.pop_back();
      Request r = std::move(waiting_.front());
      waiting_.pop_front();
      conn->run(std::move(r));
    }
  }

  asio::io_context& io_;
  asio::ssl::context& tls_;
  asio::ip::tcp::endpoint server_;
  // A busy Conn is not in this list; the shared_ptr captured in its handlers keeps it alive.
  std::vector<std::shared_ptr<Conn>> idle_;
  std::deque<Request> waiting_;
};

// Each host writes only its own slot of hostIds. Viewers read the ids only after the main thread
// has seen every registration, through a release/acquire pair on registered, and has then posted
// startViewers.
struct Shared {
  std::vector<std::string> hostIds;  // written during registration, read only afterwards
  std::atomic<int> registered{0};
};

// One worker thread: its clients, its pool, its counters.
class Worker {
 public:
  // The generator is seeded from the worker index, for example 1 × 7919 + 17 = 7936 for worker 1,
  // so the random host choices repeat from run to run. TLS verifies the server against the CA file
  // it is given.
  Worker(const Settings& s, Shared& shared, asio::ip::tcp::endpoint server, const std::string& caFile, int index)
      : settings_(s), shared_(shared), tls_(asio::ssl::context::tls_client), index_(index),
        rng_(static_cast<unsigned>(index) * 7919u + 17u) {
    tls_.load_verify_file(caFile);
    tls_.set_verify_mode(asio::ssl::verify_peer);
    pool_ = std::make_unique<Pool>(io_, tls_, server, s.poolPerThread);
  }

  void startHosts() {
    // With 3 threads, worker 0 takes hosts 0, 3, 6, … and worker 1 takes hosts 1, 4, 7, ….
    for (int i = index_; i < settings_.hosts; i += settings_.threads) {
      auto c = std::make_shared<SimClient>(*this, SimClient::kHost);
      c->hostIndex = i;
      c->hello();
    }
  }
  void startViewers(double perSecond) {
    // The period is the inverse of the rate: 100 set-ups per second over 3 workers is 33.3 per
    // worker, a period of 30 ms. nextViewer_ = now makes the first viewer start at once.
    viewerPeriod_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / perSecond));
    nextViewer_ = Clock::now();
    spawnTimer_.emplace(io_);
    spawnViewers();
  }
  // This gates both the pool's latencies and the worker's counters, so a measurement window counts
  // only its own traffic.
  void setRecording(bool on) {
    pool_->recording = on;
    recording_ = on;
  }
  void run() { io_.run(); }
  // stopped_ keeps schedule() and spawnViewers() from arming new timers, and io_.stop() makes
  // run() return with waits still pending.
  void stop() {
    stopped_ = true;
    io_.stop();
  }
  asio::io_context& io() { return io_; }

  std::vector<double>& latencies() { return pool_->latencies; }
  // This must run on the worker's own thread, as measure() arranges through onWorkers, because the
  // handlers update these fields on that thread.
  void resetCounters() {
    pool_->latencies.clear();
    pool_->errors = 0;
    badReplies_ = 0;
    polls = setups = failedSetups = viewersStarted = 0;
    setupMs.clear();
  }
  long long polls = 0, setups = 0, failedSetups = 0, viewersStarted = 0;
  std::vector<double> setupMs;  // from a viewer's hello to the end of its session
  // The sum covers transport failures, counted per attempt, and replies that were not 200 or not
  // the expected JSON.
  long long errors() const { return pool_->errors + badReplies_; }

 private:
  // A client lives as long as a pending timer wait or request callback holds a shared_ptr to it. A
  // viewer that is no longer open arms nothing more and is released. Hosts keep polling until the
  // worker stops.
  struct SimClient : std::enable_shared_from_this<SimClient> {
    enum Role { kHost, kViewer };
    SimClient(Worker& w, Role r) : worker(w), role(r), timer(w.io_) {}

    void hello() {
      worker.pool_->submit(R"({"op":"hello"})", [self = shared_from_this()](int status, std::string body) {
        // Parsing without exceptions turns invalid JSON into a discarded value, which fails
        // is_object(). In that case the client counts a bad reply and never polls.
        Json reply = Json::parse(body, nullptr, false);
        if (status != 200 || !reply.is_object() || !reply["client"].is_string()) {
          ++self->worker.badReplies_;
          return;
        }
        self->client = reply["client"];
        self->open = true;
        self->onOpen();
      });
    }
    // Hosts register with null id and token. Viewers pick a host uniformly from hostIds, whose
    // size is the host count, which is at least 1 once parseArgs has passed.
    void onOpen() {
      if (role == kHost) {
        send(Json{{"t", "register"}, {"id", nullptr}, {"token", nullptr}, {"name", "bench host"}});
      } else {
        const auto& ids = worker.shared_.hostIds;
        const std::string& target = ids[std::uniform_int_distribution<std::size_t>(0, ids.size() - 1)(worker.rng_)];
        send(Json{{"t", "connect"}, {"id", target}, {"name", "bench viewer"}, {"auth", {{"dev", "k"}}}});
      }
    }
    // Each send resets the quiet clock and asks for a poll at once. Rearming the timer aborts the
    // previous wait, whose handler then gets an error and does not poll, so several sends in one
    // handler go out as one poll.
    void send(Json m) {
      if (!open) return;
      queue.push_back(std::move(m));
      lastActivity = Clock::now();
      schedule(0);
    }
    void schedule(int delayMs) {
      if (!open || worker.stopped_) return;
      timer.expires_after(milliseconds(delayMs));
      timer.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec) self->poll();
      });
    }
    void poll() {
      // At most one poll per client is in flight. A poll requested while busy is replaced by the
      // reschedule in the reply handler, which picks 0 ms if messages are queued.
      if (busy || !open) return;
      busy = true;
      Json body = {{"client", client}, {"out", Json::array()}};
      for (auto& m : queue) body["out"].push_back(std::move(m));
      queue.clear();
      worker.pool_->submit(body.dump(), [self = shared_from_this()](int status, std::string text) {
        self->busy = false;
        if (self->worker.recording_) ++self->worker.polls;
        Json reply = Json::parse(text, nullptr, false);
        // On a bad reply, a viewer gives up and counts a failed set-up, while a host tries again
        // after the quiet interval.
        if (status != 200 || !reply.is_object() || !reply["in"].is_array()) {
          ++self->worker.badReplies_;
          if (self->role == kViewer) {
            self->open = false;
            if (self->worker.recording_) ++self->worker.failedSetups;
          } else {
            self->schedule(kQuietIntervalMs);
          }
          return;
        }
        if (!reply["in"].empty()) self->lastActivity = Clock::now();
        for (const Json& m : reply["in"]) self->handle(m);
        // The delay is chosen here. For example, a host whose last message came 16 s ago, with
        // nothing queued, polls again in 2.5 s; one that heard from the server 3 s ago polls in
        // 250 ms.
        const bool quiet = Clock::now() - self->lastActivity >= kQuietAfter;
        self->schedule(!self->queue.empty() ? 0 : quiet ? kQuietIntervalMs : kBusyIntervalMs);
      });
    }
    void handle(const Json& m) {
      const std::string t = m.value("t", "");
      if (role == kHost) {
        if (t == "registered") {
          // An idle host: as if it had registered long ago, it polls every 2.5 s from now on.
          lastActivity = Clock::time_point{};
          worker.shared_.hostIds[static_cast<std::size_t>(hostIndex)] = m.value("id", "");
          worker.shared_.registered.fetch_add(1, std::memory_order_release);
        } else if (t == "request") {
          const std::string sid = m.value("sid", "");
          send(Json{{"t", "accept"}, {"sid", sid}});
          send(Json{{"t", "signal"}, {"sid", sid}, {"data", {{"sdp", std::string(3000, 'o')}, {"type", "offer"}}}});
          send(Json{{"t", "signal"}, {"sid", sid},
                    {"data", {{"candidate", "candidate:1 1 udp 2122260223 127.0.0.1 40000 typ host"},
                              {"sdpMid", "0"}, {"sdpMLineIndex", 0}}}});
        } else if (t == "signal" && m["data"].contains("sdp")) {
          // The answer came back: the session is set up; the host hangs up.
          send(Json{{"t", "bye"}, {"sid", m.value("sid", "")}});
        }
      } else {
        // The viewer answers the offer with a 2000-byte answer and one candidate, which go out
        // together in its next poll.
        if (t == "signal" && m["data"].contains("sdp")) {
          const std::string sid = m.value("sid", "");
          send(Json{{"t", "signal"}, {"sid", sid}, {"data", {{"sdp", std::string(2000, 'a')}, {"type", "answer"}}}});
          send(Json{{"t", "signal"}, {"sid", sid},
                    {"data", {{"candidate", "candidate:2 1 udp 2122260223 127.0.0.1 40001 typ host"},
                              {"sdpMid", "0"}, {"sdpMLineIndex", 0}}}});
        } else if (t == "ended" || t == "error") {
          open = false;
          // Cancelling the timer stops a pending poll from going out. Only "ended" with reason
          // "bye" counts as a completed set-up; an "error", or any other reason, counts as failed.
          timer.cancel();
          const bool done = t == "ended" && m.value("reason", "") == "bye";
          if (worker.recording_) {
            ++(done ? worker.setups : worker.failedSetups);
            if (done)
              worker.setupMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - created).count());
          }
        }
      }
    }

    Worker& worker;
    Role role;
    asio::steady_timer timer;
    int hostIndex = -1;
    std::string client;
    std::vector<Json> queue;
    Clock::time_point lastActivity{};
    // This is stamped at construction, just before hello is submitted, so the set-up time includes
    // hello.
    Clock::time_point created = Clock::now();
    bool busy = false;
    bool open = false;
  };

  // The loop catches up on a late timer while keeping a fixed grid. For example, with a 30 ms
  // period and the timer firing 70 ms after nextViewer_, three viewers start at once and the next
  // is due 90 ms after the old mark.
  void spawnViewers() {
    const auto now = Clock::now();
    while (nextViewer_ <= now) {
      nextViewer_ += viewerPeriod_;
      ++viewersStarted;
      std::make_shared<SimClient>(*this, SimClient::kViewer)->hello();
    }
    spawnTimer_->expires_at(nextViewer_);
    spawnTimer_->async_wait([this](beast::error_code ec) {
      if (!ec && !stopped_) spawnViewers();
    });
  }

  const Settings& settings_;
  Shared& shared_;
  // The concurrency hint is 1: only this worker's thread runs the context, so its clients, pool
  // and counters are touched from that one thread.
  asio::io_context io_{1};
  asio::ssl::context tls_;
  int index_;
  std::mt19937 rng_;
  std::unique_ptr<Pool> pool_;
  std::optional<asio::steady_timer> spawnTimer_;
  Clock::duration viewerPeriod_{};
  Clock::time_point nextViewer_{};
  bool recording_ = false;
  bool stopped_ = false;
  long long badReplies_ = 0;
};

// One client that sends a costly poll again as soon as the answer to the last
// one is in, on a thread and a connection of its own.
class Attacker {
 public:
  // The pool has one connection, so every request of this client goes over the same keep-alive
  // connection, each after the answer to the previous one.
  Attacker(asio::ip::tcp::endpoint server, const std::string& caFile) : tls_(asio::ssl::context::tls_client) {
    tls_.load_verify_file(caFile);
    tls_.set_verify_mode(asio::ssl::verify_peer);
    pool_ = std::make_unique<Pool>(io_, tls_, server, 1);
  }
  ~Attacker() { stop(); }

  // The hello is posted before the thread starts. The work guard keeps run() from returning while
  // nothing is queued.
  void start() {
    asio::post(io_, [this] { hello(); });
    thread_ = std::thread([this] { io_.run(); });
  }
  void stop() {
    if (!thread_.joinable()) return;
    // stopped_ is set on the client's own thread, so next() reads it without a race. Releasing the
    // guard lets run() return once the request in flight has been answered and no further one is
    // submitted. The counters may be read after the join.
    asio::post(io_, [this] { stopped_ = true; });
    guard_.reset();
    thread_.join();
  }
  // Requests answered so far, and those not refused with 400; read after stop().
  long long requests = 0;
  long long unexpected = 0;

 private:
  void hello() {
    pool_->submit(R"({"op":"hello"})", [this](int status, std::string body) {
      Json reply = Json::parse(body, nullptr, false);
      if (status != 200 || !reply.is_object() || !reply["client"].is_string()) {
        ++unexpected;
        return;
      }
      std::string objects = "{}";
      // This gives 87,000 objects: one "{}" plus 86,999 ",{}", about 261 kB. bodies_[0] sends them
      // as messages of "out", and bodies_[1] sends them inside the data array of one message.
      for (int i = 1; i < 87000; ++i) objects += ",{}";
      const std::string client = "{\"client\":\"" + reply["client"].get<std::string>() + "\",\"out\":[";
      bodies_[0] = client + objects + "]}";
      bodies_[1] = client + "{\"t\":\"x\",\"data\":[" + objects + "]}]}";
      next();
    });
  }
  void next() {
    if (stopped_) return;
    // requests % 2 alternates the two bodies, starting with bodies_[0]. Any status but 400 counts
    // as unexpected, including the 0 that follows three failed attempts.
    pool_->submit(bodies_[requests % 2], [this](int status, std::string) {
      ++requests;
      if (status != 400) ++unexpected;
      next();
    });
  }

  asio::io_context io_{1};
  // Resetting this in stop() is what lets io_.run() return.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_{asio::make_work_guard(io_)};
  asio::ssl::context tls_;
  std::unique_ptr<Pool> pool_;
  std::string bodies_[2];
  std::thread thread_;
  bool stopped_ = false;
};

// Runs f on every worker's own thread and waits until all have run it.
void onWorkers(std::vector<std::unique_ptr<Worker>>& workers, const std::function<void(Worker&)>& f) {
  // The main thread polls the countdown every 1 ms. f and left are captured by reference, which
  // holds because this function does not return until every worker has run f.
  std::atomic<int> left{static_cast<int>(workers.size())};
  for (auto& w : workers)
    asio::post(w->io(), [&f, &left, wp = w.get()] {
      f(*wp);
      left.fetch_sub(1);
    });
  while (left.load() > 0) std::this_thread::sleep_for(milliseconds(1));
}

struct Figures {
  double wall = 0;
  long long viewers = 0, failedSetups = 0, errors = 0;
  double setupsPerSecond = 0, pollsPerSecond = 0, p50 = 0, p99 = 0, serverCpuPct = 0, setupP50 = 0, setupP99 = 0;
};

// Records the load for a window of the given length and sums up the workers.
Figures measure(std::vector<std::unique_ptr<Worker>>& workers, const ServerProcess& server, int seconds) {
  // Counters are reset and recording turned on by each worker on its own thread. Once recording is
  // off again, no handler appends, so the main thread can read the workers' vectors below.
  onWorkers(workers, [](Worker& w) {
    w.resetCounters();
    w.setRecording(true);
  });
  const auto t0 = Clock::now();
  const double cpu0 = server.cpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  onWorkers(workers, [](Worker& w) { w.setRecording(false); });
  Figures f;
  // The wall time runs from t0 to after recording stops, so it is slightly over the requested
  // seconds and is used as the divisor for every rate.
  f.wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = server.cpuSeconds() - cpu0;

  std::vector<double> all, setupMs;
  long long polls = 0, setups = 0;
  for (auto& w : workers) {
    all.insert(all.end(), w->latencies().begin(), w->latencies().end());
    setupMs.insert(setupMs.end(), w->setupMs.begin(), w->setupMs.end());
    polls += w->polls;
    setups += w->setups;
    f.failedSetups += w->failedSetups;
    f.errors += w->errors();
    f.viewers += w->viewersStarted;
  }
  std::sort(all.begin(), all.end());
  std::sort(setupMs.begin(), setupMs.end());
  // The index is floor(p × n), clamped to the last element. With 200 values, p99 picks index 198;
  // with 4 values, p50 picks index 2, the upper middle.
  auto pctOf = [](const std::vector<double>& v, double p) {
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()))];
  };
  f.setupsPerSecond = setups / f.wall;
  f.pollsPerSecond = polls / f.wall;
  f.p50 = pctOf(all, 0.50);
  f.p99 = pctOf(all, 0.99);
  // Server CPU is expressed as a share of one core, for example 4.5 s of CPU in 15 s gives 30.
  // With more than one busy server thread it can exceed 100.
  f.serverCpuPct = 100.0 * cpu / f.wall;
  f.setupP50 = pctOf(setupMs, 0.50);
  f.setupP99 = pctOf(setupMs, 0.99);
  return f;
}

// The suffix tells apart the window measured with the costly-poll client from the one without it.
void printFigures(const Figures& f, const char* suffix) {
  std::printf("setups_per_s%s %.1f\n", suffix, f.setupsPerSecond);
  std::printf("failed_setups%s %lld\n", suffix, f.failedSetups);
  std::printf("polls_per_s%s %.0f\n", suffix, f.pollsPerSecond);
  std::printf("p50_ms%s %.2f\n", suffix, f.p50);
  std::printf("p99_ms%s %.2f\n", suffix, f.p99);
  std::printf("server_cpu_pct%s %.1f\n", suffix, f.serverCpuPct);
  std::printf("setup_p50_ms%s %.0f\n", suffix, f.setupP50);
  std::printf("setup_p99_ms%s %.0f\n", suffix, f.setupP99);
  std::printf("errors%s %lld\n", suffix, f.errors);
}

bool parseArgs(const std::vector<std::string>& args, Settings& s) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // next() yields an empty string when the flag is last. For numeric flags, stoi then throws and
    // the arguments are rejected.
    auto next = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : std::string(); };
    try {
      if (a == "--hosts") s.hosts = std::stoi(next());
      else if (a == "--setups-per-s") s.setupsPerSecond = std::stoi(next());
      else if (a == "--seconds") s.seconds = std::stoi(next());
      else if (a == "--threads") s.threads = std::stoi(next());
      else if (a == "--pool") s.poolPerThread = std::stoi(next());
      else if (a == "--server") s.server = next();
      else return false;
    } catch (const std::exception&) {
      return false;
    }
  }
  // Zero or negative counts are rejected along with unknown flags and values stoi cannot read.
  return s.hosts > 0 && s.setupsPerSecond > 0 && s.seconds > 0 && s.threads > 0 && s.poolPerThread > 0;
}

int runSignalBench(const std::vector<std::string>& args) {
  Settings s;
  if (shortForm()) {
    s.hosts = 100;
    s.setupsPerSecond = 20;
    s.warmupSeconds = 2;
    s.seconds = 3;
  }
  if (!parseArgs(args, s)) {
    std::fprintf(stderr,
                 "usage: kelo-bench signal [--hosts N] [--setups-per-s N] [--seconds N] [--threads N] [--pool N] "
                 "[--server PATH]\n");
    return 2;
  }
  // mkdtemp replaces the XXXXXX in place and creates the directory.
  char dirTemplate[] = "/tmp/kelo-bench-signal-XXXXXX";
  if (!mkdtemp(dirTemplate)) return 1;
  const fs::path dir(dirTemplate);
  int rc = 0;
  {
    ServerProcess server;
    if (!server.start(s, dir)) {
      fs::remove_all(dir);
      return 1;
    }
    Shared shared;
    // The slots are sized before any worker starts, so concurrent writes to different slots never
    // reallocate the vector.
    shared.hostIds.resize(static_cast<std::size_t>(s.hosts));
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), server.port());
    std::vector<std::unique_ptr<Worker>> workers;
    for (int i = 0; i < s.threads; ++i)
      workers.push_back(std::make_unique<Worker>(s, shared, endpoint, (dir / "cert.pem").string(), i));
    std::vector<std::thread> threads;
    // The guards keep each io_context's run() alive while it has nothing queued, before startHosts
    // posts any work.
    std::vector<std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>>> guards;
    for (auto& w : workers) {
      guards.push_back(std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
          asio::make_work_guard(w->io())));
      threads.emplace_back([wp = w.get()] { wp->run(); });
    }

    onWorkers(workers, [](Worker& w) { w.startHosts(); });
    // Registration gets 30 s. If it falls short, the run is reported as failed, but the workers
    // are still stopped and joined below.
    const auto registerDeadline = Clock::now() + std::chrono::seconds(30);
    while (shared.registered.load(std::memory_order_acquire) < s.hosts && Clock::now() < registerDeadline)
      std::this_thread::sleep_for(milliseconds(10));
    if (shared.registered.load() < s.hosts) {
      std::fprintf(stderr, "only %d of %d hosts registered\n", shared.registered.load(), s.hosts);
      rc = 1;
    } else {
      const double perWorker = static_cast<double>(s.setupsPerSecond) / s.threads;
      onWorkers(workers, [perWorker](Worker& w) { w.startViewers(perWorker); });
      std::this_thread::sleep_for(std::chrono::seconds(s.warmupSeconds));

      // The order matters: a quiet window first, then the costly-poll client is started and a
      // second window is measured with it running, then it is stopped before printing.
      const Figures quiet = measure(workers, server, s.seconds);
      Attacker attacker(endpoint, (dir / "cert.pem").string());
      attacker.start();
      const Figures attacked = measure(workers, server, s.seconds);
      attacker.stop();

      std::printf("clients %d\n", s.hosts);
      // This count comes from the quiet window only, since resetCounters clears it at the start of
      // each window.
      std::printf("viewers_started %lld\n", quiet.viewers);
      std::printf("connections %d\n", s.threads * s.poolPerThread);
      printFigures(quiet, "");
      std::printf("attack_requests_per_s %.1f\n", static_cast<double>(attacker.requests) / attacked.wall);
      std::printf("attack_unexpected_replies %lld\n", attacker.unexpected);
      printFigures(attacked, "_under_attack");
    }
    // stop() runs on each worker's thread. Clearing the guards and joining then waits for every
    // run() to return.
    onWorkers(workers, [](Worker& w) { w.stop(); });
    guards.clear();
    for (auto& t : threads) t.join();
  }
  fs::remove_all(dir);
  return rc;
}

KELO_BENCH_COMMAND(signal, runSignalBench);

}  // namespace
}  // namespace kelo::bench
