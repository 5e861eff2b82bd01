#include "tests/server/test_peer.h"

namespace kelo::test {

TestPeer::TestPeer(HttpsPoster& poster, QUrl url) : poster_(poster), url_(std::move(url)) {}

bool TestPeer::hello() {
  auto reply = poster_.post(url_, Json{{"op", "hello"}});
  status_ = reply.status;
  if (reply.status != 200 || !reply.body.is_object() || !reply.body["client"].is_string()) return false;
  client_ = reply.body["client"];
  return true;
}

Json TestPeer::poll(Json out) {
  Json body = Json::object();
  body["client"] = client_;
  body["out"] = std::move(out);
  auto reply = poster_.post(url_, body);
  status_ = reply.status;
  if (reply.status != 200 || !reply.body.is_object() || !reply.body["in"].is_array()) return Json::array();
  return reply.body["in"];
}

}  // namespace kelo::test
