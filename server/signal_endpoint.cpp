/*
 * Parses one POST body and dispatches it. A body with an "op" key must be a hello; within the
 * address's creation budget, a hello returns a new client ID. Any other body is a poll that names
 * a "client" and carries an "out" batch. The messages returned for the client are joined into
 * {"in":[...]}.
 */
#include "server/signal_endpoint.h"

#include <exception>

#include "server/address_limits.h"
#include "server/request_body.h"
#include "server/server_log.h"
#include "server/signal_router.h"

namespace kelo::server {

namespace {
HttpReply failure(int status, const char* reason) { return HttpReply::error(status, reason); }

// An empty array passes, so a poll may deliver nothing and only collect.
bool validBatch(const Json& out) {
  if (!out.is_array()) return false;
  for (const Json& message : out) {
    if (!message.is_object()) return false;
    auto t = message.find("t");
    if (t == message.end() || !t->is_string()) return false;
  }
  return true;
}
}  // namespace

SignalEndpoint::Reply SignalEndpoint::handle(std::string_view body, const std::string& address,
                                             std::string* standing) {
  RequestBody parsed = RequestBody::parse(body);
  if (!parsed.object) return failure(400, parsed.fault);
  const Json& request = *parsed.object;

  auto op = request.find("op");
  if (op != request.end()) {
    // If "op" is present, the body is treated as a hello whatever else it carries.
    if (!op->is_string() || op->get_ref<const std::string&>() != "hello") return failure(400, "unknown op");
    if (!limits_.creation(address)) return failure(429, "rate_limited");
    Json reply = Json::object();
    reply["client"] = router_.hello();
    return {200, reply.dump(), false};
  }

  auto client = request.find("client");
  auto out = request.find("out");
  if (client == request.end() || !client->is_string()) return failure(400, "no client");
  if (out == request.end() || !validBatch(*out)) return failure(400, "\"out\" is not a list of messages");

  try {
    const std::string& id = client->get_ref<const std::string&>();
    auto in = router_.poll(id, address, *out);
    if (!in) return failure(404, "unknown client");
    // The router's messages are already JSON texts, so they are joined with commas rather than
    // parsed again.
    std::string text = "{\"in\":[";
    for (std::size_t i = 0; i < in->size(); ++i) {
      if (i) text.push_back(',');
      text += (*in)[i];
    }
    text += "]}";
    // Set only when the caller passed a pointer and the router reports that the client has
    // standing.
    if (standing && router_.hasStanding(id)) *standing = id;
    return {200, std::move(text), false};
  } catch (const std::exception& e) {
    // A fault of the registry's database; the client posts the batch again.
    ServerLog::warn(std::string("poll failed: ") + e.what());
    return failure(500, "server error");
  }
}

}  // namespace kelo::server
