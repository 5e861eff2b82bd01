/*
 * Builds each input message as a JSON object whose "t" field is a type tag from the engine's input
 * protocol, plus one or two fields of its own. The helpers typed, pair and single give every kind
 * the same layout, and isInputType asks that same protocol whether a tag is known.
 */
#include "app/core/protocol/input_msg.h"

#include "engine/input_protocol.h"

namespace kelo {

namespace {

namespace input = engine::input;

Json typed(std::string_view t) {
  Json m = Json::object();
  m["t"] = std::string(t);
  return m;
}

// Used for the two-number messages (pointer move and wheel). The values are stored as given, as
// JSON numbers.
Json pair(std::string_view t, const char* kx, double x, const char* ky, double y) {
  Json m = typed(t);
  m[kx] = x;
  m[ky] = y;
  return m;
}

Json single(std::string_view t, const char* key, int v) {
  Json m = typed(t);
  m[key] = v;
  return m;
}

}  // namespace

Json InputMsg::move(double x, double y) { return pair(input::kMove, "x", x, "y", y); }
Json InputMsg::down(int b) { return single(input::kDown, "b", b); }
Json InputMsg::up(int b) { return single(input::kUp, "b", b); }
Json InputMsg::wheel(double dx, double dy) { return pair(input::kWheel, "dx", dx, "dy", dy); }
Json InputMsg::keyDown(int k) { return single(input::kKeyDown, "k", k); }
Json InputMsg::keyUp(int k) { return single(input::kKeyUp, "k", k); }

Json InputMsg::text(const QString& s) {
  Json m = typed(input::kText);
  m["s"] = sstr(s);
  return m;
}

// Converts the Qt string to std::string so the engine's own tag check decides.
bool InputMsg::isInputType(const QString& t) { return input::isInputType(t.toStdString()); }

}  // namespace kelo
