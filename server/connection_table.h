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
// been idle, whether it has standing, and the request body it holds in memory.
// Shared by the server, which admits new connections, and the connections,
// which report their requests and count themselves out when they close.
//
// A connection has standing while its last request was a poll of a client that
// holds a device ID or takes part in a session (vouch()); one client gives
// standing to one connection at a time, the one it used last. Every other
// connection is a stranger's. Strangers give way first:
//   - When all slots are taken, a newcomer evicts the idlest stranger of the
//     address (other than its own) holding the most strangers for its
//     standing, as long as that is more than the newcomer's own address holds.
//     An address's strangers are weighed against 1 + its connections with
//     standing: the clients of a busy address (an office behind one address)
//     come back on new connections, which are strangers' until their first
//     poll. A few addresses that fill every slot with idle connections
//     therefore cannot keep a new address out, nor the office's clients from
//     coming back; they only evict each other. Only when no other address
//     holds a stranger does the address holding the most connections of any
//     kind give way, as long as it holds more than the newcomer's own.
//   - When the newcomer's own address is at its cap, the address's idlest
//     stranger gives way; with none, the newcomer is refused.
//   - When the bodies that an address's connections hold would exceed its
//     budget, the bodies that have been held longest give way (their
//     connections close): a client sends its body right behind its header, so
//     the body still unfinished is the slowest sender's.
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
  // another when every slot, or every slot of its address, is taken (see
  // above); 0 when refused.
  Id admit(const std::string& address, TimePoint now, Close close);
  // The connection started or finished a request: it is the least idle of its address.
  void touch(Id id, TimePoint now);
  // The connection's last request was made for client, a client with
  // standing; an empty client makes it a stranger's again.
  void vouch(Id id, const std::string& client);
  // Sets aside bytes of its address's budget for a body the connection is
  // about to read, closing the connections whose bodies have been held longest
  // when that is what it takes; false (nothing set aside) for a body larger
  // than the whole budget.
  bool hold(Id id, std::size_t bytes, TimePoint now);
  // The body is served: its bytes go back to the budget.
  void letGo(Id id);
  // The connection closed; nothing happens for one that was evicted.
  void release(Id id);

  std::size_t total() const { return entries_.size(); }
  std::size_t connectionsOf(const std::string& address) const;
  std::size_t strangersOf(const std::string& address) const;
  std::size_t heldBy(const std::string& address) const;
  std::size_t addressCount() const { return addresses_.size(); }
  // Connections closed to make room for a newcomer: when all slots were taken,
  // when its address was at its cap, and for a body within the address's budget.
  std::size_t evictions() const { return evictions_; }
  std::size_t evictionsAtCap() const { return evictionsAtCap_; }
  std::size_t evictionsForBodies() const { return evictionsForBodies_; }
  const Limits& limits() const { return limits_; }

 private:
  struct Entry {
    std::string address;
    Close close;
    std::size_t held = 0;
    TimePoint heldSince;
    TimePoint lastActive;
    std::string client;  // set while the connection has standing
    std::list<Id>::iterator at;  // in its address's idleness order of strangers or of those with standing
  };
  struct Address {
    std::list<Id> strangers;  // idlest first
    std::list<Id> vouched;    // idlest first
    std::size_t held = 0;
    std::size_t size() const { return strangers.size() + vouched.size(); }
  };
  using Counts = std::set<std::pair<std::size_t, std::string>>;
  // An address's strangers for its standing, ordered by strangers / (1 + vouched).
  struct Share {
    std::size_t strangers = 0, vouched = 0;
    std::string address;
    bool operator<(const Share& o) const {
      const std::size_t mine = strangers * (o.vouched + 1), theirs = o.strangers * (vouched + 1);
      return mine != theirs ? mine < theirs : address < o.address;
    }
  };
  Share shareOf(const std::string& address) const;
  // Moves address to its place in byShare_ after its counts changed from before.
  void reshare(const Share& before);

  void setCount(const std::string& address, std::size_t before, std::size_t after);
  // The connection to close for a newcomer from address when all slots are taken; 0 for none.
  Id victimWhenFull(const std::string& address) const;
  // Moves id between its address's strangers and those with standing.
  void setStanding(Entry& e, Id id, std::string client);
  // Takes id out of every index and ends it.
  void evict(Id id);
  // Takes id out of every index; returns its entry.
  Entry remove(Id id);

  Limits limits_;
  Id next_ = 1;
  std::size_t evictions_ = 0;
  std::size_t evictionsAtCap_ = 0;
  std::size_t evictionsForBodies_ = 0;
  std::unordered_map<Id, Entry> entries_;
  std::unordered_map<std::string, Address> addresses_;
  // The connection that has standing for each client.
  std::unordered_map<std::string, Id> clients_;
  // (connections, address) for every address with at least one: the largest holder is last.
  Counts byCount_;
  // Every address with at least one stranger, the one holding most for its standing last.
  std::set<Share> byShare_;
};

}  // namespace kelo::server
