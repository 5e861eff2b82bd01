#pragma once

namespace kelo::rtc {

// The kernel's buffers of one UDP socket, in bytes, as getsockopt reports
// them (Linux doubles what was asked for, for its bookkeeping).
struct SocketBuffers {
  int receive = 0;
  int send = 0;
};

// Room for bursts of video on the socket a peer connection sends and
// receives on. A key frame, or a frame of a screen where everything moved,
// arrives as several hundred datagrams within a millisecond or two; the
// kernel's default receive buffer (about 200 KiB, some 90 such datagrams)
// overflows whenever the receiving thread is a little late, and every
// datagram lost costs its frame and, until the next key frame, the frames
// after it. kSocketBufferBytes (1 MiB in the kernel's count, some 400 such
// datagrams) holds a large frame even when nobody reads for a while, beside
// the data channels' packets, which the send window keeps to a quarter of
// that (sctp_send_window.h). Without that window a socket that dropped
// nothing cost the file channel two thirds of its speed.
inline constexpr int kSocketBufferBytes = 512 * 1024;

// Grows the receive and send buffers of the socket `fd` to at least `bytes`
// each, never shrinking one that is larger already. The system's limit
// (net.core.rmem_max / wmem_max) caps an ordinary process; one allowed to
// administer the network goes past it. Changes nothing for a descriptor
// that is no socket. Returns the buffers as they are afterwards; zeros for
// no socket.
SocketBuffers growSocketBuffers(int fd, int bytes = kSocketBufferBytes);

}  // namespace kelo::rtc
