/*
 * Builds two per-address token buckets: requests with a burst of twice the per-second rate, and
 * creations refilling at the per-minute count divided by 60.
 */
#include "server/address_limits.h"

namespace kelo::server {

AddressLimits::AddressLimits(AddressLimitSettings settings, Clock clock)
    : clock_(std::move(clock)),
      requests_(2 * settings.requestsPerSecond, settings.requestsPerSecond),
      creations_(settings.creationsPerMinute, settings.creationsPerMinute / 60.0) {}

void AddressLimits::prune() {
  const TimePoint t = now();
  requests_.prune(t);
  creations_.prune(t);
}

}  // namespace kelo::server
