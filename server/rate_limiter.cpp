#include "server/rate_limiter.h"

namespace kelo::server {

RateLimiter::RateLimiter(int limit, std::chrono::milliseconds window) : limit_(limit), window_(window) {}

bool RateLimiter::hit(std::string_view key, TimePoint now) {
  auto& times = attempts_[std::string(key.substr(0, kMaxKeyBytes))];
  while (!times.empty() && now - times.front() >= window_) times.pop_front();
  times.push_back(now);
  // Keep no more than one past the limit: enough to know the key is over it,
  // and the memory a single key holds stays bounded.
  while (times.size() > static_cast<std::size_t>(limit_) + 1) times.pop_front();
  return times.size() <= static_cast<std::size_t>(limit_);
}

bool RateLimiter::take(std::string_view key, TimePoint now) {
  if (count(key, now) >= static_cast<std::size_t>(limit_)) return false;
  attempts_[std::string(key.substr(0, kMaxKeyBytes))].push_back(now);
  return true;
}

std::size_t RateLimiter::count(std::string_view key, TimePoint now) {
  auto it = attempts_.find(std::string(key.substr(0, kMaxKeyBytes)));
  if (it == attempts_.end()) return 0;
  auto& times = it->second;
  while (!times.empty() && now - times.front() >= window_) times.pop_front();
  return times.size();
}

void RateLimiter::prune(TimePoint now) {
  for (auto it = attempts_.begin(); it != attempts_.end();) {
    if (it->second.empty() || now - it->second.back() >= window_)
      it = attempts_.erase(it);
    else
      ++it;
  }
}

}  // namespace kelo::server
