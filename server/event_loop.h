#pragma once

#include <boost/asio/io_context.hpp>

namespace kelo::server {

// Runs io until it is stopped or runs out of work. An exception that escapes a
// handler (a parser's, deep inside a library's own operation) ends only that
// handler and the connection whose state it held: it is logged and the loop
// goes on serving everybody else.
void runEventLoop(boost::asio::io_context& io);

}  // namespace kelo::server
