/*
 * Builds the small JSON input messages and recognises their kinds by name. Each message is an
 * object whose "t" names the kind, plus one or two fields.
 */
#include "app/core/input_msg.h"

#include <QStringList>

namespace kelo {

namespace {

Json typed(const char* t) {
  Json m = Json::object();
  m["t"] = t;
  return m;
}

// move(3, 4) gives {"t":"mm","x":3,"y":4}; wheel uses the same shape with dx and dy.
Json pair(const char* t, const char* kx, double x, const char* ky, double y) {
  Json m = typed(t);
  m[kx] = x;
  m[ky] = y;
  return m;
}

Json single(const char* t, const char* key, int v) {
  Json m = typed(t);
  m[key] = v;
  return m;
}

}  // namespace

Json InputMsg::move(double x, double y) { return pair("mm", "x", x, "y", y); }
Json InputMsg::down(int b) { return single("md", "b", b); }
Json InputMsg::up(int b) { return single("mu", "b", b); }
Json InputMsg::wheel(double dx, double dy) { return pair("wh", "dx", dx, "dy", dy); }
Json InputMsg::keyDown(int k) { return single("kd", "k", k); }
Json InputMsg::keyUp(int k) { return single("ku", "k", k); }

Json InputMsg::text(const QString& s) {
  Json m = typed("tx");
  m["s"] = sstr(s);
  return m;
}

bool InputMsg::isInputType(const QString& t) {
  // The same seven codes the builders emit; any other t, the empty one included, is not input.
  static const QStringList types{"mm", "md", "mu", "wh", "kd", "ku", "tx"};
  return types.contains(t);
}

}  // namespace kelo
