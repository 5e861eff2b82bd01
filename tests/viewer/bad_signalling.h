#pragma once

#include <vector>

#include "base/json.h"

namespace kelo::test {

// Signalling messages as no server should send them: every type with its keys
// missing, null or of another JSON type. A session drops each (the chain goes
// on with the next message); none may crash it.
inline std::vector<Json> malformedSignalling() {
  std::vector<Json> all{Json::object(), Json{{"t", 5}}, Json{{"t", nullptr}}, Json{{"t", Json::array()}}};
  const Json odd[] = {Json(nullptr), Json(7), Json(-1.5), Json(true), Json("x"), Json::array({1}), Json::object()};
  const std::vector<std::pair<const char*, std::vector<const char*>>> keys{
      {"registered", {"id", "token"}},
      {"request", {"sid", "viewerName", "auth"}},
      {"pending", {"sid", "hostName"}},
      {"accepted", {"sid"}},
      {"signal", {"sid", "data"}},
      {"error", {"code"}},
      {"ended", {"sid", "reason"}},
  };
  for (const auto& [type, names] : keys) {
    all.push_back(Json{{"t", type}});
    for (const char* name : names)
      for (const Json& value : odd) all.push_back(Json{{"t", type}, {name, value}});
  }
  // The shapes inside "signal" and "request".
  for (const Json& value : odd) {
    all.push_back(Json{{"t", "signal"}, {"sid", "s"}, {"data", {{"sdp", value}, {"type", "offer"}}}});
    all.push_back(Json{{"t", "signal"}, {"sid", "s"}, {"data", {{"sdp", "v=0"}, {"type", value}}}});
    all.push_back(Json{{"t", "signal"}, {"sid", "s"}, {"data", {{"candidate", value}}}});
    all.push_back(Json{{"t", "signal"}, {"sid", "s"}, {"data", {{"candidate", "c"}, {"sdpMid", value}}}});
    all.push_back(Json{{"t", "signal"}, {"sid", "s"}, {"data", {{"candidate", "c"}, {"sdpMLineIndex", value}}}});
    all.push_back(Json{{"t", "request"}, {"sid", "s"}, {"auth", {{"dev", value}, {"pw", value}, {"mode", value}}}});
  }
  return all;
}

}  // namespace kelo::test
