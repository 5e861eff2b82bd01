/*
 * Implements TestPeer on top of a stored post function, bound either to an HttpsPoster and URL or
 * to a RawHttps connection. hello saves the client ID the server hands out, every later poll sends
 * it along, and each call records the HTTP status.
 */
#include "tests/server/test_peer.h"

#include "tests/server/raw_https.h"

namespace kelo::test {

TestPeer::TestPeer(HttpsPoster& poster, QUrl url)
    : post_([&poster, url = std::move(url)](const Json& body) { return poster.post(url, body); }) {}

TestPeer::TestPeer(RawHttps& connection) : post_([&connection](const Json& body) { return connection.post(body); }) {}

bool TestPeer::hello() {
  auto reply = post_(Json{{"op", "hello"}});
  status_ = reply.status;
  if (reply.status != 200 || !reply.body.is_object() || !reply.body["client"].is_string()) return false;
  client_ = reply.body["client"];
  return true;
}

Json TestPeer::poll(Json out) {
  Json body = Json::object();
  body["client"] = client_;
  body["out"] = std::move(out);
  auto reply = post_(body);
  status_ = reply.status;
  if (reply.status != 200 || !reply.body.is_object() || !reply.body["in"].is_array()) return Json::array();
  return reply.body["in"];
}

}  // namespace kelo::test
