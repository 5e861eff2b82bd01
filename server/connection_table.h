#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace kelo::server {

// The open connections, in all and per address key, each with how long it has
// been idle and the request body it holds in memory. Shared by the server,
// which admits new connections, and the connections, which report their
// requests and count themselves out when they close.
//
// Slots are shared fairly rather than first come, first served: when all are
// taken, a newcomer evicts the idlest connection of the address holding the
// most (of those tied, the one idle longest), as long as that address holds
// more than the newcomer's own. A few
// addresses that fill every slot with idle connections therefore cannot keep a
// new address out; they only evict each other.
class ConnectionTable {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Id = std::uint64_t;
  // Ends an evicted connection at once (closes its socket); called at most once.
  using Close = std::function<void()>;

  struct Limits {
    std::size_t maxTotal = 4096;
    std::size_t maxPerAddress = 256;
    // Bytes of request bodies that connections from one address may hold at once.
    std::size_t maxHeldBytesPerAddress = 1 << 20;
  };

  explicit ConnectionTable(Limits limits) : limits_(limits) {}

  // Counts a new connection from address in and returns its id, evicting
  // another when every slot is taken (see above); 0 when refused: its address
  // is at its own cap, or holds as many as any other.
  Id admit(const std::string& address, TimePoint now, Close close);
  // The connection started or finished a request: it is the least idle of its address.
  void touch(Id id, TimePoint now);
  // Sets aside bytes of its address's budget for a body the connection is
  // about to read; false (nothing set aside) when the budget is short.
  bool hold(Id id, std::size_t bytes);
  // The body is served: its bytes go back to the budget.
  void letGo(Id id);
  // The connection closed; nothing happens for one that was evicted.
  void release(Id id);

  std::size_t total() const { return entries_.size(); }
  std::size_t connectionsOf(const std::string& address) const;
  std::size_t heldBy(const std::string& address) const;
  std::size_t addressCount() const { return addresses_.size(); }
  std::size_t evictions() const { return evictions_; }
  const Limits& limits() const { return limits_; }

 private:
  struct Entry {
    std::string address;
    Close close;
    std::size_t held = 0;
    TimePoint lastActive;
    std::list<Id>::iterator at;  // in its address's idleness order
  };
  struct Address {
    std::list<Id> idlestFirst;
    std::size_t held = 0;
  };

  void setCount(const std::string& address, std::size_t before, std::size_t after);
  // Takes id out of every index; returns its entry.
  Entry remove(Id id);

  Limits limits_;
  Id next_ = 1;
  std::size_t evictions_ = 0;
  std::unordered_map<Id, Entry> entries_;
  std::unordered_map<std::string, Address> addresses_;
  // (connections, address) for every address with at least one: the largest holder is last.
  std::set<std::pair<std::size_t, std::string>> byCount_;
};

}  // namespace kelo::server
