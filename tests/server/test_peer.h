#pragma once

#include <functional>
#include <string>

#include <QUrl>

#include "base/json.h"
#include "tests/server/https_poster.h"

namespace kelo::test {

class RawHttps;

// One client of the signalling server: hello, then polls that carry messages.
class TestPeer {
 public:
  using Post = std::function<HttpsPoster::Reply(const Json& body)>;

  TestPeer(HttpsPoster& poster, QUrl url);
  // Over a connection of its own (from the source address it was made with).
  explicit TestPeer(RawHttps& connection);
  bool hello();
  // Posts the messages and returns what came back ("in"); empty on failure
  // (lastStatus() tells).
  Json poll(Json out = Json::array());
  Json send(const Json& message) { return poll(Json::array({message})); }
  int lastStatus() const { return status_; }
  const std::string& clientId() const { return client_; }

 private:
  Post post_;
  std::string client_;
  int status_ = 0;
};

}  // namespace kelo::test
