#pragma once

#include <string>

#include <QUrl>

#include "base/json.h"
#include "tests/server/https_poster.h"

namespace kelo::test {

// One client of the signalling server: hello, then polls that carry messages.
class TestPeer {
 public:
  TestPeer(HttpsPoster& poster, QUrl url);
  bool hello();
  // Posts the messages and returns what came back ("in"); empty on failure
  // (lastStatus() tells).
  Json poll(Json out = Json::array());
  Json send(const Json& message) { return poll(Json::array({message})); }
  int lastStatus() const { return status_; }
  const std::string& clientId() const { return client_; }

 private:
  HttpsPoster& poster_;
  QUrl url_;
  std::string client_;
  int status_ = 0;
};

}  // namespace kelo::test
