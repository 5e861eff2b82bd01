#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/rate_limiter.h"
#include "server/server_log.h"
#include "server/token_buckets.h"

namespace kelo::server {

class DeviceRegistry;

using Json = nlohmann::ordered_json;

struct RouterSettings {
  // Connect attempts allowed per minute from one client and from one address.
  int connectsPerClient = 20;
  int connectsPerAddress = 20;
  // Connect attempts per minute to one device ID, counting only those it
  // grants, so that refused attempts cost the device nothing. When it is
  // spent, only an address that took no part in spending it still gets
  // through (newcomersPerTarget).
  int connectsPerTarget = 60;
  // Connect attempts per minute from one address to one device ID: an
  // address's share of a device's budget, and the most requests the host's
  // user is shown from one address.
  int connectsPerAddressAndTarget = 6;
  // When a device's budget is spent, requests from addresses that took no part
  // in spending it still get through, this many a minute for the device, and
  // one per address within the newcomer interval. So the host's user is shown
  // at most connectsPerTarget + newcomersPerTarget requests a minute, however
  // many addresses try.
  int newcomersPerTarget = 6;
  std::chrono::milliseconds newcomerInterval{30000};
  // New device IDs per hour from one address and from one client ("register"
  // without a valid ID and token).
  int newIdsPerAddress = 60;
  int newIdsPerClient = 3;
  // Renewals of a known ID per hour by one device and by one client (a host
  // registers once on each client it makes, after losing the server).
  int renewalsPerDevice = 60;
  int renewalsPerClient = 3;
  // A client that has not polled for this long is gone.
  std::chrono::milliseconds expiry{30000};
  // Bounds of what waits for one client between its polls.
  std::size_t maxQueuedMessages = 512;
  std::size_t maxQueuedBytes = 1 << 20;
};

// The meeting point of hosts and viewers, with no sockets: clients say hello and
// then poll, each poll handing over the client's outgoing messages and taking
// what waits for it. Hosts register under a device ID; a viewer's "connect"
// opens a session ("sid") between it and the client holding that ID, and from
// then on messages of that sid pass only between those two clients.
//
// Session states: pending --"accept" by its host--> accepted
//                 pending --"reject" by its host / "bye" / a member expires--> gone
//                 accepted --"bye" / "reject" / a member expires--> gone
class SignalRouter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using TimePoint = std::chrono::steady_clock::time_point;

  // The registry outlives the router. An empty clock means the steady clock.
  SignalRouter(DeviceRegistry& registry, RouterSettings settings, Clock clock = {});
  SignalRouter(const SignalRouter&) = delete;
  SignalRouter& operator=(const SignalRouter&) = delete;

  // A new client; returns its identifier.
  std::string hello();

  // Hands over a client's messages (each a JSON object with a text "t", checked
  // by the caller) and returns what waits for it, as JSON texts, oldest first.
  // nullopt: no such client (never known, or expired).
  std::optional<std::vector<std::string>> poll(const std::string& clientId, const std::string& address,
                                               const Json& out);

  // Ends every client that has not polled within the expiry; run it now and then.
  void expire();

  // Whether the client holds a device ID or takes part in a session: it has
  // shown a token or been let through to a device, which a stranger has not.
  bool hasStanding(const std::string& clientId) const;

  std::size_t clientCount() const { return clients_.size(); }
  std::size_t sessionCount() const { return sessions_.size(); }
  // The client currently holding a device ID, if any (for tests and logs).
  std::optional<std::string> holderOf(const std::string& deviceId) const;

 private:
  struct Client {
    std::optional<std::string> deviceId;
    std::string name;
    TimePoint lastSeen;
    std::deque<std::string> queue;
    std::size_t queuedBytes = 0;
    std::size_t dropped = 0;  // messages refused since the queue last filled up
    std::set<std::string> sids;
  };
  struct Session {
    std::string host;
    std::string viewer;
    bool accepted = false;
  };

  TimePoint now() const;
  void handle(const std::string& clientId, Client& client, const std::string& address, const Json& message);
  void onRegister(const std::string& clientId, Client& client, const std::string& address, const Json& message);
  void onConnect(const std::string& clientId, const std::string& address, const Json& message);
  // Lets a request through to a device whose budget is spent, when its address took no part in spending it.
  bool letNewcomerThrough(const std::string& target, const std::string& pair, TimePoint t);
  void onAccept(const std::string& clientId, const Json& message);
  void onReject(const std::string& clientId, const Json& message);
  void onSignal(const std::string& clientId, const Json& message);
  void onBye(const std::string& clientId, const Json& message);
  // The session a member names in "sid", or null when the sender is not one of its members.
  Session* memberSession(const std::string& clientId, const Json& message, std::string& sid);
  void endSession(const std::string& sid);
  void dropClient(const std::string& clientId);
  // Hands a device's sessions (as host) and waiting messages from its previous client to its new one.
  void takeOver(const std::string& clientId, Client& client, const std::string& previousId, Client& previous);
  void deliver(const std::string& clientId, const Json& message);
  void enqueue(Client& client, std::string message);
  void reportDropped(Client& client);
  void refuse(const std::string& clientId, const std::string& why);

  DeviceRegistry& registry_;
  RouterSettings settings_;
  Clock clock_;
  RateLimiter perClient_;
  RateLimiter perAddress_;
  RateLimiter perTarget_;
  RateLimiter perAddressAndTarget_;
  RateLimiter spentByAddressAndTarget_;  // attempts the device's budget let through, by address
  RateLimiter newcomersByTarget_;
  RateLimiter newcomersByAddressAndTarget_;
  TokenBuckets newIdsByAddress_;
  TokenBuckets newIdsByClient_;
  TokenBuckets renewalsByDevice_;
  TokenBuckets renewalsByClient_;
  RepeatedWarnings warnings_;
  RepeatedWarnings lines_;  // information that a client can repeat at will
  std::unordered_map<std::string, Client> clients_;
  std::unordered_map<std::string, Session> sessions_;
  std::unordered_map<std::string, std::string> holders_;  // device ID -> client
};

}  // namespace kelo::server
