#pragma once

#include <cstddef>
#include <string>

namespace kelo::server {

// Unpredictable values from the operating system's generator (via OpenSSL):
// client identifiers, session IDs, device IDs and tokens all act as names that
// nobody else may guess.
class SecureRandom {
 public:
  SecureRandom() = delete;

  // n random bytes as lower-case hex (2n characters).
  static std::string hex(std::size_t n);
  // n uniformly random decimal digits.
  static std::string digits(std::size_t n);
};

// SHA-256 of a text, as 32 raw bytes.
std::string sha256(const std::string& text);

}  // namespace kelo::server
