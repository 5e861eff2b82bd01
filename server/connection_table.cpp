#include "server/connection_table.h"

namespace kelo::server {

void ConnectionTable::setCount(const std::string& address, std::size_t before, std::size_t after) {
  if (before > 0) byCount_.erase({before, address});
  if (after > 0) byCount_.insert({after, address});
}

std::size_t ConnectionTable::connectionsOf(const std::string& address) const {
  auto it = addresses_.find(address);
  return it == addresses_.end() ? 0 : it->second.idlestFirst.size();
}

std::size_t ConnectionTable::heldBy(const std::string& address) const {
  auto it = addresses_.find(address);
  return it == addresses_.end() ? 0 : it->second.held;
}

ConnectionTable::Id ConnectionTable::admit(const std::string& address, TimePoint now, Close close) {
  const std::size_t mine = connectionsOf(address);
  if (mine >= limits_.maxPerAddress) return 0;
  if (entries_.size() >= limits_.maxTotal) {
    if (byCount_.empty()) return 0;
    const std::size_t most = byCount_.rbegin()->first;
    if (most <= mine) return 0;
    // Among the addresses holding most, the one whose idlest connection has been idle longest gives way.
    Id victim = 0;
    for (auto it = byCount_.rbegin(); it != byCount_.rend() && it->first == most; ++it) {
      const Id idlest = addresses_.at(it->second).idlestFirst.front();
      if (victim == 0 || entries_.at(idlest).lastActive < entries_.at(victim).lastActive) victim = idlest;
    }
    Entry evicted = remove(victim);
    ++evictions_;
    if (evicted.close) evicted.close();
  }
  const Id id = next_++;
  Address& a = addresses_[address];
  a.idlestFirst.push_back(id);
  setCount(address, mine, mine + 1);
  entries_.emplace(id, Entry{address, std::move(close), 0, now, std::prev(a.idlestFirst.end())});
  return id;
}

void ConnectionTable::touch(Id id, TimePoint now) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  Entry& e = it->second;
  e.lastActive = now;
  auto& order = addresses_.at(e.address).idlestFirst;
  order.splice(order.end(), order, e.at);
}

bool ConnectionTable::hold(Id id, std::size_t bytes) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return false;
  Entry& e = it->second;
  Address& a = addresses_.at(e.address);
  const std::size_t others = a.held - e.held;
  if (bytes > limits_.maxHeldBytesPerAddress || others > limits_.maxHeldBytesPerAddress - bytes) return false;
  a.held = others + bytes;
  e.held = bytes;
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
  auto a = addresses_.find(e.address);
  const std::size_t before = a->second.idlestFirst.size();
  a->second.idlestFirst.erase(e.at);
  a->second.held -= e.held;
  setCount(e.address, before, before - 1);
  if (before == 1) addresses_.erase(a);
  return e;
}

void ConnectionTable::release(Id id) {
  if (entries_.count(id)) remove(id);
}

}  // namespace kelo::server
