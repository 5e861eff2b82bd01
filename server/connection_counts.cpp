/*
 * Counts connections against a total and a per-address cap, and release erases an address once its
 * count reaches zero.
 */
#include "server/connection_counts.h"

namespace kelo::server {

bool ConnectionCounts::admit(const std::string& address) {
  if (total >= maxTotal) return false;
  std::size_t& mine = perAddress[address];
  if (mine >= maxPerAddress) return false;
  ++mine;
  ++total;
  return true;
}

void ConnectionCounts::release(const std::string& address) {
  --total;
  auto it = perAddress.find(address);
  if (it != perAddress.end() && --it->second == 0) perAddress.erase(it);
}

}  // namespace kelo::server
