/*
 * Error replies carry a JSON object with one member, error, and are never HTML pages.
 */
#include "server/http_exchange.h"

#include "server/request_body.h"

namespace kelo::server {

HttpReply HttpReply::error(int status, std::string_view reason) {
  Json body = Json::object();
  body["error"] = reason;
  return {status, body.dump(), false};
}

}  // namespace kelo::server
