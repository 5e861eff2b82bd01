#include "server/signal_router.h"

#include "server/device_registry.h"
#include "server/secure_random.h"
#include "server/server_log.h"

namespace kelo::server {

namespace {
constexpr std::size_t kClientIdBytes = 16;
constexpr std::size_t kSidBytes = 16;
constexpr std::chrono::minutes kRateWindow{1};
constexpr double kPerHour = 1.0 / 3600.0;

// A text value of a message, or nullopt when the key is missing or holds another type.
std::optional<std::string> text(const Json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Only a well-formed device ID from a client is written to the log.
bool isDeviceId(const std::string& s) {
  return s.size() == 9 && s.find_first_not_of("0123456789") == std::string::npos;
}

// Session IDs are long random hex; logs keep a short prefix, enough to follow one session.
std::string shortSid(const std::string& sid) { return sid.substr(0, 8); }
}  // namespace

SignalRouter::SignalRouter(DeviceRegistry& registry, RouterSettings settings, Clock clock)
    : registry_(registry),
      settings_(settings),
      clock_(std::move(clock)),
      perClient_(settings.connectsPerClient, kRateWindow),
      perAddress_(settings.connectsPerAddress, kRateWindow),
      perTarget_(settings.connectsPerTarget, kRateWindow),
      perAddressAndTarget_(settings.connectsPerAddressAndTarget, kRateWindow),
      spentByAddressAndTarget_(settings.connectsPerAddressAndTarget, kRateWindow),
      newcomersByTarget_(settings.newcomersPerTarget, kRateWindow),
      newcomersByAddressAndTarget_(1, settings.newcomerInterval),
      newIdsByAddress_(settings.newIdsPerAddress, settings.newIdsPerAddress * kPerHour),
      newIdsByClient_(settings.newIdsPerClient, settings.newIdsPerClient * kPerHour),
      renewalsByDevice_(settings.renewalsPerDevice, settings.renewalsPerDevice * kPerHour),
      renewalsByClient_(settings.renewalsPerClient, settings.renewalsPerClient * kPerHour) {}

SignalRouter::TimePoint SignalRouter::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

std::string SignalRouter::hello() {
  std::string id = SecureRandom::hex(kClientIdBytes);
  Client& client = clients_[id];
  client.lastSeen = now();
  return id;
}

std::optional<std::vector<std::string>> SignalRouter::poll(const std::string& clientId, const std::string& address,
                                                           const Json& out) {
  auto it = clients_.find(clientId);
  if (it == clients_.end()) return std::nullopt;
  const TimePoint t = now();
  if (t - it->second.lastSeen > settings_.expiry) {
    // Gone already; the sweep just has not come round to it.
    dropClient(clientId);
    return std::nullopt;
  }
  it->second.lastSeen = t;
  for (const Json& message : out) {
    // A message can end sessions and so drop entries of clients_, never this client's.
    handle(clientId, clients_.at(clientId), address, message);
  }
  Client& client = clients_.at(clientId);
  reportDropped(client);
  std::vector<std::string> in(std::make_move_iterator(client.queue.begin()),
                              std::make_move_iterator(client.queue.end()));
  client.queue.clear();
  client.queuedBytes = 0;
  return in;
}

void SignalRouter::handle(const std::string& clientId, Client& client, const std::string& address,
                          const Json& message) {
  const std::string& type = message.at("t").get_ref<const std::string&>();
  if (type == "register")
    onRegister(clientId, client, address, message);
  else if (type == "connect")
    onConnect(clientId, address, message);
  else if (type == "accept")
    onAccept(clientId, message);
  else if (type == "reject")
    onReject(clientId, message);
  else if (type == "signal")
    onSignal(clientId, message);
  else if (type == "bye")
    onBye(clientId, message);
  // Any other type is not for the server; it is dropped.
}

void SignalRouter::onRegister(const std::string& clientId, Client& client, const std::string& address,
                              const Json& message) {
  std::optional<DeviceRegistry::Registration> renewed = registry_.renew(text(message, "id"), text(message, "token"));
  const TimePoint t = now();
  if (!renewed) {
    // A new ID is a row kept for ever: hand out only as many as installations need.
    const bool byAddress = newIdsByAddress_.take(address, t);
    if (!byAddress || !newIdsByClient_.take(clientId, t)) {
      refuse(clientId, byAddress ? "register refused: new IDs per client" : "register refused: new IDs per address");
      return;
    }
  } else {
    // A host registers once on each client; renewing over and over only writes the log full.
    const bool byClient = renewalsByClient_.take(clientId, t);
    if (!byClient || !renewalsByDevice_.take(renewed->id, t)) {
      refuse(clientId, byClient ? "register refused: renewals per device" : "register refused: renewals per client");
      return;
    }
  }
  const DeviceRegistry::Registration r = renewed ? *renewed : registry_.create();
  if (client.deviceId && *client.deviceId != r.id) {
    auto held = holders_.find(*client.deviceId);
    if (held != holders_.end() && held->second == clientId) holders_.erase(held);
  }
  auto [held, inserted] = holders_.try_emplace(r.id, clientId);
  if (!inserted && held->second != clientId) {
    // The device came back on a new client (a host reconnecting after it lost
    // the server). The old client no longer answers for it; what it held as the
    // device's host goes along, so that a running session is not ended when the
    // old client expires, and requests that came meanwhile are not lost.
    auto previous = clients_.find(held->second);
    if (previous != clients_.end()) takeOver(clientId, client, held->second, previous->second);
    held->second = clientId;
  }
  client.deviceId = r.id;
  client.name = text(message, "name").value_or(std::string());
  lines_.info("device " + r.id + (r.renewed ? " registered again" : " registered as new"), t);
  Json reply = Json::object();
  reply["t"] = "registered";
  reply["id"] = r.id;
  reply["token"] = r.token;
  deliver(clientId, reply);
}

void SignalRouter::takeOver(const std::string& clientId, Client& client, const std::string& previousId,
                            Client& previous) {
  previous.deviceId.reset();
  for (auto it = previous.sids.begin(); it != previous.sids.end();) {
    Session& session = sessions_.at(*it);
    if (session.host == previousId && session.viewer != previousId) {
      session.host = clientId;
      client.sids.insert(*it);
      it = previous.sids.erase(it);
    } else {
      ++it;
    }
  }
  for (std::string& message : previous.queue) enqueue(client, std::move(message));
  previous.queue.clear();
  previous.queuedBytes = 0;
}

void SignalRouter::onConnect(const std::string& clientId, const std::string& address, const Json& message) {
  std::optional<std::string> target = text(message, "id");
  // Nothing but a device ID can be held; anything else is offline and never becomes a key.
  if (target && !isDeviceId(*target)) target.reset();
  const TimePoint t = now();
  const bool byClient = perClient_.hit(clientId, t);
  const bool byAddress = perAddress_.hit(address, t);
  if (!byClient || !byAddress) {
    refuse(clientId, byClient ? "connect refused: attempts per address" : "connect refused: attempts per client");
    return;
  }
  if (target) {
    // Device ID first: the key stays whole within the limiter's length cut.
    const std::string pair = *target + " " + address;
    if (!perAddressAndTarget_.hit(pair, t)) {
      refuse(clientId, "connect refused: attempts per address to one device");
      return;
    }
    if (perTarget_.take(*target, t)) {
      spentByAddressAndTarget_.hit(pair, t);
    } else if (!letNewcomerThrough(*target, pair, t)) {
      refuse(clientId, "connect refused: attempts per device");
      return;
    }
  }
  Json reply = Json::object();
  auto held = target ? holders_.find(*target) : holders_.end();
  if (held == holders_.end()) {
    reply["t"] = "error";
    reply["code"] = "offline";
    deliver(clientId, reply);
    return;
  }
  const std::string hostId = held->second;
  std::string sid = SecureRandom::hex(kSidBytes);
  sessions_[sid] = Session{hostId, clientId, false};
  clients_.at(hostId).sids.insert(sid);
  clients_.at(clientId).sids.insert(sid);
  ServerLog::info("session " + shortSid(sid) + " requested for device " + *target);

  reply["t"] = "pending";
  reply["sid"] = sid;
  reply["hostName"] = clients_.at(hostId).name;
  deliver(clientId, reply);

  Json request = Json::object();
  request["t"] = "request";
  request["sid"] = sid;
  if (auto name = text(message, "name")) request["viewerName"] = *name;
  auto auth = message.find("auth");
  if (auth != message.end() && auth->is_object()) request["auth"] = *auth;
  deliver(hostId, request);
}

bool SignalRouter::letNewcomerThrough(const std::string& target, const std::string& pair, TimePoint t) {
  // Addresses that spend a device's budget cannot lock everybody else out of
  // it: one that took no part in spending it still gets through, once within
  // the interval (so a viewer trying again is let through again), and only so
  // many a minute for the device (so the host's user is shown a bounded number
  // however many addresses try). An address's own refused tries do not count
  // against it.
  if (spentByAddressAndTarget_.count(pair, t) > 0) return false;
  if (newcomersByAddressAndTarget_.count(pair, t) > 0) return false;
  if (!newcomersByTarget_.take(target, t)) return false;
  newcomersByAddressAndTarget_.take(pair, t);
  return true;
}

bool SignalRouter::hasStanding(const std::string& clientId) const {
  auto it = clients_.find(clientId);
  return it != clients_.end() && (it->second.deviceId || !it->second.sids.empty());
}

SignalRouter::Session* SignalRouter::memberSession(const std::string& clientId, const Json& message,
                                                   std::string& sid) {
  auto s = text(message, "sid");
  if (!s) return nullptr;
  auto it = sessions_.find(*s);
  if (it == sessions_.end()) return nullptr;
  if (it->second.host != clientId && it->second.viewer != clientId) return nullptr;
  sid = std::move(*s);
  return &it->second;
}

void SignalRouter::onAccept(const std::string& clientId, const Json& message) {
  std::string sid;
  Session* session = memberSession(clientId, message, sid);
  if (!session || session->host != clientId || session->accepted) return;
  session->accepted = true;
  ServerLog::info("session " + shortSid(sid) + " accepted");
  Json reply = Json::object();
  reply["t"] = "accepted";
  reply["sid"] = sid;
  deliver(session->viewer, reply);
}

void SignalRouter::onReject(const std::string& clientId, const Json& message) {
  std::string sid;
  Session* session = memberSession(clientId, message, sid);
  if (!session || session->host != clientId) return;
  const std::string reason = text(message, "reason") == "locked" ? "locked" : "rejected";
  Json reply = Json::object();
  reply["t"] = "ended";
  reply["sid"] = sid;
  reply["reason"] = reason;
  const std::string viewer = session->viewer;
  ServerLog::info("session " + shortSid(sid) + " ended: " + reason);
  endSession(sid);
  deliver(viewer, reply);
}

void SignalRouter::onSignal(const std::string& clientId, const Json& message) {
  std::string sid;
  Session* session = memberSession(clientId, message, sid);
  if (!session || !session->accepted) return;
  auto data = message.find("data");
  if (data == message.end() || !data->is_object()) return;
  Json relay = Json::object();
  relay["t"] = "signal";
  relay["sid"] = sid;
  relay["data"] = *data;
  deliver(session->host == clientId ? session->viewer : session->host, relay);
}

void SignalRouter::onBye(const std::string& clientId, const Json& message) {
  std::string sid;
  Session* session = memberSession(clientId, message, sid);
  if (!session) return;
  Json reply = Json::object();
  reply["t"] = "ended";
  reply["sid"] = sid;
  const bool abandoned = !session->accepted && session->viewer == clientId;
  // A viewer that gives up before the host answered withdraws its request.
  if (!abandoned) reply["reason"] = "bye";
  const std::string other = session->host == clientId ? session->viewer : session->host;
  ServerLog::info("session " + shortSid(sid) + (abandoned ? " withdrawn by its viewer" : " ended: bye"));
  endSession(sid);
  deliver(other, reply);
}

void SignalRouter::refuse(const std::string& clientId, const std::string& why) {
  warnings_.warn(why, now());
  Json reply = Json::object();
  reply["t"] = "error";
  reply["code"] = "rate_limited";
  deliver(clientId, reply);
}

void SignalRouter::endSession(const std::string& sid) {
  auto it = sessions_.find(sid);
  if (it == sessions_.end()) return;
  for (const std::string* member : {&it->second.host, &it->second.viewer}) {
    auto c = clients_.find(*member);
    if (c != clients_.end()) c->second.sids.erase(sid);
  }
  sessions_.erase(it);
}

void SignalRouter::dropClient(const std::string& clientId) {
  auto it = clients_.find(clientId);
  if (it == clients_.end()) return;
  const std::set<std::string> sids = it->second.sids;
  if (it->second.deviceId) {
    auto held = holders_.find(*it->second.deviceId);
    if (held != holders_.end() && held->second == clientId) holders_.erase(held);
    ServerLog::info("device " + *it->second.deviceId + " went away");
  }
  reportDropped(it->second);
  for (const std::string& sid : sids) {
    auto s = sessions_.find(sid);
    if (s == sessions_.end()) continue;
    const std::string other = s->second.host == clientId ? s->second.viewer : s->second.host;
    ServerLog::info("session " + shortSid(sid) + " ended: peer_left");
    endSession(sid);
    if (other == clientId) continue;
    Json reply = Json::object();
    reply["t"] = "ended";
    reply["sid"] = sid;
    reply["reason"] = "peer_left";
    deliver(other, reply);
  }
  clients_.erase(clientId);
}

void SignalRouter::expire() {
  const TimePoint t = now();
  std::vector<std::string> gone;
  for (const auto& [id, client] : clients_)
    if (t - client.lastSeen > settings_.expiry) gone.push_back(id);
  for (const std::string& id : gone) dropClient(id);
  perClient_.prune(t);
  perAddress_.prune(t);
  perTarget_.prune(t);
  perAddressAndTarget_.prune(t);
  spentByAddressAndTarget_.prune(t);
  newcomersByTarget_.prune(t);
  newcomersByAddressAndTarget_.prune(t);
  newIdsByAddress_.prune(t);
  newIdsByClient_.prune(t);
  renewalsByDevice_.prune(t);
  renewalsByClient_.prune(t);
  warnings_.flush(t);
  lines_.flush(t);
}

void SignalRouter::deliver(const std::string& clientId, const Json& message) {
  auto it = clients_.find(clientId);
  if (it == clients_.end()) return;
  enqueue(it->second, message.dump());
}

void SignalRouter::enqueue(Client& client, std::string message) {
  if (client.queue.size() >= settings_.maxQueuedMessages ||
      client.queuedBytes + message.size() > settings_.maxQueuedBytes) {
    // The client is not collecting its messages; keep what it already has rather
    // than grow without end. One line when the flood starts, one with the count
    // when it ends (reportDropped).
    if (client.dropped++ == 0)
      ServerLog::warn("queue full for " + (client.deviceId ? "device " + *client.deviceId : std::string("a client without a device ID")) +
                      ": dropping messages until it polls");
    return;
  }
  client.queuedBytes += message.size();
  client.queue.push_back(std::move(message));
}

void SignalRouter::reportDropped(Client& client) {
  if (client.dropped == 0) return;
  ServerLog::warn("dropped " + std::to_string(client.dropped) + " messages for " +
                  (client.deviceId ? "device " + *client.deviceId : std::string("a client without a device ID")) + " while its queue was full");
  client.dropped = 0;
}

std::optional<std::string> SignalRouter::holderOf(const std::string& deviceId) const {
  auto it = holders_.find(deviceId);
  if (it == holders_.end()) return std::nullopt;
  return it->second;
}

}  // namespace kelo::server
