#include "rtc/socket_buffers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace kelo::rtc {
namespace {

// A UDP socket on loopback, closed with the object.
struct Udp {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  Udp() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~Udp() { close(fd); }
  sockaddr_in address() const {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    return a;
  }
};

int option(int fd, int name) {
  int value = 0;
  socklen_t length = sizeof value;
  getsockopt(fd, SOL_SOCKET, name, &value, &length);
  return value;
}

int systemLimit(const char* path) {
  int value = 0;
  if (std::FILE* f = std::fopen(path, "r")) {
    if (std::fscanf(f, "%d", &value) != 1) value = 0;
    std::fclose(f);
  }
  return value;
}

// At least what was asked for, or the system's limit where the process may not pass it.
int expectedAtLeast(int bytes, const char* limitPath) {
  const int limit = systemLimit(limitPath);
  const bool privileged = geteuid() == 0;
  return 2 * (privileged || limit <= 0 ? bytes : std::min(bytes, limit));
}

TEST(SocketBuffers, GrowBothBuffersOfAUdpSocket) {
  for (int bytes : {256 * 1024, kSocketBufferBytes, 4 * 1024 * 1024}) {
    SCOPED_TRACE(bytes);
    Udp udp;
    const SocketBuffers grown = growSocketBuffers(udp.fd, bytes);
    EXPECT_EQ(grown.receive, option(udp.fd, SO_RCVBUF));
    EXPECT_EQ(grown.send, option(udp.fd, SO_SNDBUF));
    EXPECT_GE(grown.receive, expectedAtLeast(bytes, "/proc/sys/net/core/rmem_max"));
    EXPECT_GE(grown.send, expectedAtLeast(bytes, "/proc/sys/net/core/wmem_max"));
  }
}

TEST(SocketBuffers, NeverShrinkALargerBuffer) {
  Udp udp;
  growSocketBuffers(udp.fd, 2 * 1024 * 1024);
  const int receive = option(udp.fd, SO_RCVBUF), send = option(udp.fd, SO_SNDBUF);
  const SocketBuffers after = growSocketBuffers(udp.fd, 64 * 1024);
  EXPECT_EQ(after.receive, receive);
  EXPECT_EQ(after.send, send);
}

TEST(SocketBuffers, LeaveWhatIsNoSocketAlone) {
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  const SocketBuffers none = growSocketBuffers(pipeEnds[0]);
  EXPECT_EQ(none.receive, 0);
  EXPECT_EQ(none.send, 0);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  EXPECT_EQ(growSocketBuffers(-1).receive, 0);
}

// Datagrams of the size a peer connection sends, `count` at once to a socket
// nobody reads meanwhile; how many arrive.
int burstArrives(int receiver, const sockaddr_in& to, int count) {
  Udp sender;
  const std::vector<char> datagram(1200, 'v');
  for (int i = 0; i < count; ++i) {
    // The sender's own buffer may be full for a moment: loopback hands on at once.
    while (sendto(sender.fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
      if (errno != EAGAIN && errno != ENOBUFS) return -1;
    }
  }
  int arrived = 0;
  std::vector<char> in(2048);
  while (recv(receiver, in.data(), in.size(), 0) > 0) ++arrived;
  return arrived;
}

// What the buffers are for: a frame's burst of datagrams waits whole for a
// late reader, where the default buffer drops most of it.
TEST(SocketBuffers, AWholeFramesBurstWaitsForALateReader) {
  // 300 KB of video: a large frame of a full screen in motion.
  constexpr int kDatagrams = 250;
  Udp grown;
  const SocketBuffers buffers = growSocketBuffers(grown.fd);
  if (buffers.receive < 2 * kSocketBufferBytes) GTEST_SKIP() << "the system's limit keeps the buffer small";
  EXPECT_EQ(burstArrives(grown.fd, grown.address(), kDatagrams), kDatagrams);
  // A socket as the system makes it, where its default is the usual one.
  Udp plain;
  if (option(plain.fd, SO_RCVBUF) < 1024 * 1024) {
    EXPECT_LT(burstArrives(plain.fd, plain.address(), kDatagrams), kDatagrams);
  }
}

}  // namespace
}  // namespace kelo::rtc
