#pragma once

#include <string>

#include <boost/asio/ip/address.hpp>

namespace kelo::server {

// The name under which every per-address limit counts a peer: an IPv4 address
// as it is (also when it arrives v4-mapped on a dual-stack socket), an IPv6
// address by its /64 prefix, since one subscriber is handed a whole /64 and
// could otherwise pass for millions of addresses.
std::string addressKey(const boost::asio::ip::address& address);

}  // namespace kelo::server
