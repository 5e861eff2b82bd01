/*
 * Calls io.run() again after each exception that escapes it, logging the exception, and returns
 * only when run() returns normally.
 */
#include "server/event_loop.h"

#include <exception>
#include <string>

#include "server/server_log.h"

namespace kelo::server {

void runEventLoop(boost::asio::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      ServerLog::warn(std::string("a request failed: ") + e.what());
    } catch (...) {
      ServerLog::warn("a request failed");
    }
  }
}

}  // namespace kelo::server
