// The viewer's input messages as they go on the wire.

#include <gtest/gtest.h>

#include "app/core/protocol/control_messages.h"
#include "app/core/protocol/input_msg.h"
#include "tests/support/qt_printers.h"

namespace kelo {
namespace {

struct BuildCase {
  const char* name;
  Json message;
  const char* wire;
};

class InputMsgTest : public ::testing::TestWithParam<BuildCase> {};

// The whole serialized text is compared, so key order, number formatting and string escaping all
// count; for example, move(0.5, 1) must give "y":1.0, not "y":1.
TEST_P(InputMsgTest, BuildsTheMessage) { EXPECT_EQ(toJsonText(GetParam().message), GetParam().wire); }

// Case names become test name suffixes. In keyUnmasked, 0x70004 is 458756, so the key code passes
// through with every bit kept. In text, non-ASCII letters and the emoji come out as raw UTF-8, and
// only the newline and the quote are escaped.
INSTANTIATE_TEST_SUITE_P(
    All, InputMsgTest,
    ::testing::Values(
        // Reals stay reals, whole or not.
        BuildCase{"move", InputMsg::move(0.5, 1), R"({"t":"mm","x":0.5,"y":1.0})"},
        BuildCase{"moveTopLeft", InputMsg::move(0, 0), R"({"t":"mm","x":0.0,"y":0.0})"},
        // The builders neither clamp nor check.
        BuildCase{"moveUnclamped", InputMsg::move(-0.25, 1.5), R"({"t":"mm","x":-0.25,"y":1.5})"},
        BuildCase{"down", InputMsg::down(0), R"({"t":"md","b":0})"},
        BuildCase{"up", InputMsg::up(2), R"({"t":"mu","b":2})"},
        BuildCase{"wheel", InputMsg::wheel(0, -120), R"({"t":"wh","dx":0.0,"dy":-120.0})"},
        BuildCase{"wheelFine", InputMsg::wheel(1.5, 0.75), R"({"t":"wh","dx":1.5,"dy":0.75})"},
        BuildCase{"keyDown", InputMsg::keyDown(4), R"({"t":"kd","k":4})"},
        BuildCase{"keyUpModifier", InputMsg::keyUp(231), R"({"t":"ku","k":231})"},
        BuildCase{"keyUnmasked", InputMsg::keyDown(0x70004), R"({"t":"kd","k":458756})"},
        BuildCase{"text", InputMsg::text(QStringLiteral("çağ 😀\n\"")), R"({"t":"tx","s":"çağ 😀\n\""})"},
        BuildCase{"textEmpty", InputMsg::text(QString()), R"({"t":"tx","s":""})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only exact type strings match: a different case ("MM"), a prefix ("m"), a longer string ("mmm"),
// the empty string and control types such as "ping" are all rejected.
TEST(InputMsg, IsInputType) {
  for (const char* t : {"mm", "md", "mu", "wh", "kd", "ku", "tx"})
    EXPECT_TRUE(InputMsg::isInputType(QString::fromLatin1(t))) << t;
  for (const char* t : {"", "MM", "m", "mmm", "draw", "drawClear", "chat", "clip", "ping"})
    EXPECT_FALSE(InputMsg::isInputType(QString::fromLatin1(t))) << t;
}

// control::typeOf reads each built message's type, so any builder whose "t" is missing from
// isInputType's set fails here.
TEST(InputMsg, EveryBuiltMessageIsAnInputType) {
  for (const Json& m : {InputMsg::move(0, 0), InputMsg::down(0), InputMsg::up(0), InputMsg::wheel(0, 0),
                        InputMsg::keyDown(0), InputMsg::keyUp(0), InputMsg::text(QString())})
    EXPECT_TRUE(InputMsg::isInputType(control::typeOf(m))) << toJsonText(m);
}

}  // namespace
}  // namespace kelo
