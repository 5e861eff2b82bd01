#include "rtc/socket_buffers.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>

namespace kelo::rtc {

namespace {

int current(int fd, int option) {
  int value = 0;
  socklen_t length = sizeof value;
  if (getsockopt(fd, SOL_SOCKET, option, &value, &length) != 0) return 0;
  return value;
}

// The most an ordinary process may set (net.core.rmem_max or wmem_max); 0: unknown.
int systemLimit(const char* path) {
  int value = 0;
  if (std::FILE* f = std::fopen(path, "r")) {
    if (std::fscanf(f, "%d", &value) != 1) value = 0;
    std::fclose(f);
  }
  return value;
}

// `option` (SO_RCVBUF / SO_SNDBUF) to at least `bytes`; `forced` is its
// variant that ignores the system's limit, for a process allowed to.
int grow(int fd, int option, int forced, int bytes, const char* limitPath) {
  // What getsockopt reports is twice what was set: compare like with like.
  const int before = current(fd, option);
  if (before >= 2 * bytes) return before;
  if (setsockopt(fd, SOL_SOCKET, forced, &bytes, sizeof bytes) == 0) return current(fd, option);
  // The kernel would cap the size at the limit silently; below what the
  // socket has (a system default above its own limit) that would shrink it.
  const int limit = systemLimit(limitPath);
  const int allowed = limit > 0 ? std::min(bytes, limit) : bytes;
  if (2 * allowed > before) setsockopt(fd, SOL_SOCKET, option, &allowed, sizeof allowed);
  return current(fd, option);
}

}  // namespace

SocketBuffers growSocketBuffers(int fd, int bytes) {
  if (current(fd, SO_TYPE) == 0) return {};
  SocketBuffers buffers;
  buffers.receive = grow(fd, SO_RCVBUF, SO_RCVBUFFORCE, bytes, "/proc/sys/net/core/rmem_max");
  buffers.send = grow(fd, SO_SNDBUF, SO_SNDBUFFORCE, bytes, "/proc/sys/net/core/wmem_max");
  return buffers;
}

}  // namespace kelo::rtc
