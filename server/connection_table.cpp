/*
 * Tracks open connections per address, each address keeping strangers and vouched connections in
 * two lists ordered from idlest to most recently active. Two ordered indexes, byCount_ over
 * connection counts and byShare_ over addresses holding strangers, are refreshed by setCount and
 * reshare, which need the values from before each change. admit evicts to make room at a cap,
 * vouch gives standing to one connection per client, and hold limits buffered body bytes per
 * address. remove is the one path that unlinks an entry from every map, list and index.
 */
#include "server/connection_table.h"

namespace kelo::server {

// Zero counts are never stored, so an address sits in byCount_ only while it has connections.
void ConnectionTable::setCount(const std::string& address, std::size_t before, std::size_t after) {
  if (before > 0) byCount_.erase({before, address});
  if (after > 0) byCount_.insert({after, address});
}

ConnectionTable::Share ConnectionTable::shareOf(const std::string& address) const {
  auto it = addresses_.find(address);
  if (it == addresses_.end()) return Share{0, 0, address};
  return Share{it->second.strangers.size(), it->second.vouched.size(), address};
}

// The old share is erased by its own value, so it must be read before the change; addresses
// without strangers are left out of byShare_.
void ConnectionTable::reshare(const Share& before) {
  if (before.strangers > 0) byShare_.erase(before);
  Share now = shareOf(before.address);
  if (now.strangers > 0) byShare_.insert(std::move(now));
}

std::size_t ConnectionTable::connectionsOf(const std::string& address) const {
  auto it = addresses_.find(address);
  return it == addresses_.end() ? 0 : it->second.size();
}

std::size_t ConnectionTable::strangersOf(const std::string& address) const {
  auto it = addresses_.find(address);
  return it == addresses_.end() ? 0 : it->second.strangers.size();
}

std::size_t ConnectionTable::heldBy(const std::string& address) const {
  auto it = addresses_.find(address);
  return it == addresses_.end() ? 0 : it->second.held;
}

ConnectionTable::Id ConnectionTable::victimWhenFull(const std::string& address) const {
  const Share mine = shareOf(address);
  // The address holding most strangers for its standing (of those tied, the
  // one whose idlest stranger has been idle longest) gives way, if it holds
  // more than the newcomer's own.
  Id victim = 0;
  const Share* top = nullptr;
  // Each share is weighed by strangers / (vouched + 1), compared by cross-multiplying: 4 strangers
  // with 1 vouched (4/2) ties with 2 strangers and none (2/1). The walk stops at the first address
  // whose ratio falls below that of the first one seen.
  for (auto it = byShare_.rbegin(); it != byShare_.rend(); ++it) {
    if (it->address == address) continue;
    if (top && it->strangers * (top->vouched + 1) < top->strangers * (it->vouched + 1)) break;
    if (!top) top = &*it;
    const Id idlest = addresses_.at(it->address).strangers.front();
    if (victim == 0 || entries_.at(idlest).lastActive < entries_.at(victim).lastActive) victim = idlest;
  }
  // The newcomer's address is weighed without its coming stranger and wins only if its ratio is
  // strictly lower; on a tie the newcomer is refused with 0.
  if (top) return mine.strangers * (top->vouched + 1) < top->strangers * (mine.vouched + 1) ? victim : 0;
  // Nobody else holds a stranger: every other connection has standing, and the
  // fairest thing left is the share of connections of any kind.
  const std::size_t count = mine.strangers + mine.vouched;
  // Only an address with strictly more connections loses one, preferring its idlest stranger over
  // its idlest vouched connection.
  if (byCount_.empty() || byCount_.rbegin()->first <= count) return 0;
  const std::size_t most = byCount_.rbegin()->first;
  for (auto it = byCount_.rbegin(); it != byCount_.rend() && it->first == most; ++it) {
    const Address& a = addresses_.at(it->second);
    const Id idlest = a.strangers.empty() ? a.vouched.front() : a.strangers.front();
    if (victim == 0 || entries_.at(idlest).lastActive < entries_.at(victim).lastActive) victim = idlest;
  }
  return victim;
}

ConnectionTable::Id ConnectionTable::admit(const std::string& address, TimePoint now, Close close) {
  auto own = addresses_.find(address);
  // At its own cap an address can only evict its idlest stranger, and the newcomer then takes that
  // slot.
  if (own != addresses_.end() && own->second.size() >= limits_.maxPerAddress) {
    // Its own clients share the address's slots: a stranger of the address gives way, never one with standing.
    if (own->second.strangers.empty()) return 0;
    evict(own->second.strangers.front());
    ++evictionsAtCap_;
  } else if (entries_.size() >= limits_.maxTotal) {
    const Id victim = victimWhenFull(address);
    if (victim == 0) return 0;
    evict(victim);
    ++evictions_;
  }
  const Id id = next_++;
  // Read before the push so that reshare can erase the old key.
  const Share share = shareOf(address);
  Address& a = addresses_[address];
  const std::size_t before = a.size();
  a.strangers.push_back(id);
  setCount(address, before, before + 1);
  reshare(share);
  Entry e{address, std::move(close), 0, now, now, {}, std::prev(a.strangers.end())};
  entries_.emplace(id, std::move(e));
  return id;
}

void ConnectionTable::touch(Id id, TimePoint now) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  Entry& e = it->second;
  e.lastActive = now;
  Address& a = addresses_.at(e.address);
  auto& order = e.client.empty() ? a.strangers : a.vouched;
  // Moving the entry to the end keeps front() the idlest connection, which every eviction choice
  // relies on.
  order.splice(order.end(), order, e.at);
}

void ConnectionTable::setStanding(Entry& e, Id id, std::string client) {
  Address& a = addresses_.at(e.address);
  const bool was = !e.client.empty(), is = !client.empty();
  if (was) {
    auto c = clients_.find(e.client);
    // The client mapping is cleared only while it still names this connection.
    if (c != clients_.end() && c->second == id) clients_.erase(c);
  }
  e.client = std::move(client);
  if (was == is) return;
  const Share share = shareOf(e.address);
  auto& from = was ? a.vouched : a.strangers;
  auto& to = is ? a.vouched : a.strangers;
  // It has just been served, so it is the least idle of either list.
  to.splice(to.end(), from, e.at);
  reshare(share);
}

void ConnectionTable::vouch(Id id, const std::string& client) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  if (!client.empty()) {
    // One client, one connection with standing: the one it used last.
    auto c = clients_.find(client);
    // The client's previous connection becomes a stranger again, so a client holds standing on one
    // connection at a time.
    if (c != clients_.end() && c->second != id) {
      const Id before = c->second;
      setStanding(entries_.at(before), before, {});
    }
  }
  setStanding(it->second, id, client);
  if (!client.empty()) clients_[client] = id;
}

bool ConnectionTable::hold(Id id, std::size_t bytes, TimePoint now) {
  auto it = entries_.find(id);
  // Refusing bytes above the cap first also keeps maxHeldBytesPerAddress - bytes below from
  // wrapping.
  if (it == entries_.end() || bytes > limits_.maxHeldBytesPerAddress) return false;
  const std::string address = it->second.address;
  Address* a = &addresses_.at(address);
  // This connection's own held bytes are discounted, since they are replaced. With a cap of 100,
  // 90 held in all and 30 of it here, a new 40 fits: 60 is not above 60.
  while (a->held - it->second.held > limits_.maxHeldBytesPerAddress - bytes) {
    // The body held longest gives way.
    Id oldest = 0;
    for (const auto* order : {&a->strangers, &a->vouched})
      for (Id other : *order) {
        if (other == id) continue;
        const Entry& o = entries_.at(other);
        if (o.held > 0 && (oldest == 0 || o.heldSince < entries_.at(oldest).heldSince)) oldest = other;
      }
    // The request is refused, with nothing changed, when no other connection holds a body.
    if (oldest == 0) return false;
    evict(oldest);
    ++evictionsForBodies_;
    // The address is looked up again after each eviction, because the eviction has changed the
    // table.
    a = &addresses_.at(address);
  }
  Entry& e = it->second;
  a->held = a->held - e.held + bytes;
  e.held = bytes;
  e.heldSince = now;
  return true;
}

void ConnectionTable::letGo(Id id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  addresses_.at(it->second.address).held -= it->second.held;
  it->second.held = 0;
}

ConnectionTable::Entry ConnectionTable::remove(Id id) {
  auto it = entries_.find(id);
  Entry e = std::move(it->second);
  entries_.erase(it);
  if (!e.client.empty()) {
    auto c = clients_.find(e.client);
    if (c != clients_.end() && c->second == id) clients_.erase(c);
  }
  // The share and count are read before the list erase so the indexes can drop their old keys, and
  // the address entry goes with its last connection.
  const Share share = shareOf(e.address);
  auto a = addresses_.find(e.address);
  const std::size_t before = a->second.size();
  (e.client.empty() ? a->second.strangers : a->second.vouched).erase(e.at);
  a->second.held -= e.held;
  setCount(e.address, before, before - 1);
  if (before == 1) addresses_.erase(a);
  reshare(share);
  return e;
}

void ConnectionTable::evict(Id id) {
  Entry evicted = remove(id);
  // close runs only after the entry is unlinked, so whatever it does sees the table without this
  // connection.
  if (evicted.close) evicted.close();
}

void ConnectionTable::release(Id id) {
  // Unknown or already evicted ids are ignored, and unlike evict this does not run the close
  // callback.
  if (entries_.count(id)) remove(id);
}

}  // namespace kelo::server
