/*
 * Turns bytes from OpenSSL's RAND_bytes into lower-case hex or decimal digit strings, and computes
 * raw SHA-256 digests. When the generator fails, fill throws instead of returning weaker output.
 */
#include "server/secure_random.h"

#include <stdexcept>
#include <vector>

#include <openssl/rand.h>
#include <openssl/sha.h>

namespace kelo::server {

namespace {
void fill(unsigned char* out, std::size_t n) {
  if (RAND_bytes(out, static_cast<int>(n)) != 1) throw std::runtime_error("no secure random bytes available");
}
}  // namespace

std::string SecureRandom::hex(std::size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::vector<unsigned char> bytes(n);
  fill(bytes.data(), n);
  std::string out;
  out.reserve(2 * n);
  for (unsigned char b : bytes) {
    // High nibble first: the byte 0xa7 becomes "a7".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0f]);
  }
  return out;
}

std::string SecureRandom::digits(std::size_t n) {
  std::string out;
  out.reserve(n);
  unsigned char buf[32];
  // Each draw is 32 bytes, of which 250 in 256 are kept on average, so a nine-digit ID almost
  // always takes one draw.
  while (out.size() < n) {
    fill(buf, sizeof buf);
    for (unsigned char b : buf) {
      // 250 is the largest multiple of 10 below 256: drop the rest so every digit is equally likely.
      if (b < 250 && out.size() < n) out.push_back(static_cast<char>('0' + b % 10));
    }
  }
  return out;
}

std::string sha256(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  // Every byte of text is hashed, including embedded NULs, because the length comes from size().
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

}  // namespace kelo::server
