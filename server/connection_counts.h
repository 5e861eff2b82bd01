#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace kelo::server {

// Open connections in all and per address key, shared by the server, which
// refuses new ones past the caps, and its connections, which count themselves
// out when they close.
struct ConnectionCounts {
  std::size_t maxTotal = 0;
  std::size_t maxPerAddress = 0;
  std::size_t total = 0;
  std::unordered_map<std::string, std::size_t> perAddress;

  // Counts a new connection in, or false when a cap is reached.
  bool admit(const std::string& address);
  void release(const std::string& address);
};

}  // namespace kelo::server
