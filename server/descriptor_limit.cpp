/*
 * Raises this process's open-file limit in two steps, first the hard limit to the kernel's ceiling
 * where setrlimit permits it, then the soft limit to whatever hard limit holds, and reports the
 * limit as read back.
 */
#include "server/descriptor_limit.h"

#include <sys/resource.h>

#include <fstream>

namespace kelo::server {

namespace {
rlim_t kernelCeiling() {
  std::ifstream in("/proc/sys/fs/nr_open");
  unsigned long long value = 0;
  // Returns 0 when the file is missing or unreadable; 0 never exceeds rlim_max, so the hard limit
  // is left alone.
  if (in >> value && value > 0) return static_cast<rlim_t>(value);
  return 0;
}
}  // namespace

std::size_t raiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  const rlim_t ceiling = kernelCeiling();
  if (limit.rlim_max != RLIM_INFINITY && ceiling > limit.rlim_max) {
    // Only a privileged process may raise its hard limit; others keep theirs.
    const rlimit wanted{ceiling, ceiling};
    if (setrlimit(RLIMIT_NOFILE, &wanted) == 0) limit = wanted;
  }
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  getrlimit(RLIMIT_NOFILE, &limit);
  // An unlimited soft limit is reported as 2^20, so callers always get a finite count.
  return limit.rlim_cur == RLIM_INFINITY ? static_cast<std::size_t>(1) << 20 : static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace kelo::server
