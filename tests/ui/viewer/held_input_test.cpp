/*
 * Checks that HeldInput passes every message on unchanged, in order, while it remembers which keys
 * and mouse buttons are still down. releaseAll then sends an up message for each: buttons before
 * keys, and the latest key first. forget drops everything held without sending anything.
 */
#include "app/ui/viewer/held_input.h"

#include <gtest/gtest.h>

#include "app/core/protocol/input_msg.h"
#include "tests/support/qt_printers.h"
#include "tests/ui/viewer/input_log.h"

namespace kelo {
namespace {

using test::brief;

TEST(HeldInput, PassesEverythingOnAndReleasesWhatIsStillDownLatestFirst) {
  const struct {
    const char* what;
    QList<Json> sent;
    QStringList released;
  } cases[] = {
      {"nothing down", {InputMsg::move(0.5, 0.5), InputMsg::text(QStringLiteral("a"))}, {}},
      {"a tap leaves nothing down", {InputMsg::keyDown(4), InputMsg::keyUp(4)}, {}},
      {"modifiers held", {InputMsg::keyDown(226), InputMsg::keyDown(225)}, {"ku 225", "ku 226"}},
      {"a repeat is one key", {InputMsg::keyDown(4), InputMsg::keyDown(4), InputMsg::keyDown(4)}, {"ku 4"}},
      {"buttons before keys",
       {InputMsg::keyDown(224), InputMsg::down(1), InputMsg::wheel(0, 3)},
       {"mu 1", "ku 224"}},
      {"a click and a key still down", {InputMsg::down(0), InputMsg::up(0), InputMsg::keyDown(6)}, {"ku 6"}},
  };
  // Each case gets a new HeldInput. brief writes releases as short strings such as "ku 225", so
  // key-downs of 226 then 225 come back as 225 first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QList<Json> out;
    HeldInput held([&](const Json& m) { out.append(m); });
    for (const Json& m : c.sent) held.send(m);
    EXPECT_EQ(out, c.sent) << "passed on unchanged, in order";
    out.clear();
    held.releaseAll();
    EXPECT_EQ(brief(out), c.released);
    EXPECT_TRUE(held.empty());
    out.clear();
    // A second releaseAll must send nothing, because the first one emptied what was held.
    held.releaseAll();
    EXPECT_TRUE(out.isEmpty()) << "released once";
  }
}

TEST(HeldInput, ForgetsWithoutSendingWhenTheSessionIsGone) {
  QList<Json> out;
  HeldInput held([&](const Json& m) { out.append(m); });
  held.send(InputMsg::keyDown(226));
  held.send(InputMsg::down(0));
  EXPECT_EQ(held.keys(), QList<int>{226});
  EXPECT_EQ(held.buttons(), QList<int>{0});
  out.clear();
  // forget clears key 226 and button 0, so the releaseAll after it has nothing to send.
  held.forget();
  held.releaseAll();
  EXPECT_TRUE(out.isEmpty());
}

}  // namespace
}  // namespace kelo
