// Input messages become the right synthetic events, through the recording backend.
#include <cmath>
#include <limits>

#include <linux/input-event-codes.h>

#include "runner/key_tables.h"
#include "tests/runner/runner_fixture.h"

namespace kelo::runner::test {
namespace {

using engine::Value;
using engine::ValueList;

// The X key code of a key named by its kernel code.
constexpr std::uint16_t key(int kernelKey) { return static_cast<std::uint16_t>(kernelKey + 8); }

struct InputInjectorTest : InjectorFixture {
  void send(Value m) { injector->handle(m); }
  void chooseDisplay(const char* id) { call("setDisplay", msg({{"id", Value(id)}})); }
};

TEST_F(InputInjectorTest, MoveLandsAtTheFractionOfTheChosenDisplay) {
  chooseDisplay("7");  // origin (1440, 0), 2560 x 1440
  const struct {
    Value message;
    QPointF expected;
  } cases[] = {
      {msg({{"t", "mm"}, {"x", 0.5}, {"y", 0.5}}), {2720, 720}},
      {msg({{"t", "mm"}}), {1440, 0}},
      {msg({{"t", "mm"}, {"x", 1}, {"y", 0}}), {4000, 0}},  // integers pass as numbers
      {msg({{"t", "mm"}, {"x", "0.5"}, {"y", true}}), {1440, 0}},
      {msg({{"t", "mm"}, {"x", -0.5}, {"y", 1.5}}), {160, 2160}},  // not clamped
  };
  for (const auto& c : cases) {
    send(c.message);
    auto events = take();
    ASSERT_EQ(events.size(), 1u) << c.message.debugString();
    EXPECT_EQ(events[0].type, EventType::mouseMoved);
    EXPECT_EQ(events[0].location, c.expected) << c.message.debugString();
    EXPECT_EQ(events[0].clickState, 0);
    EXPECT_FALSE(events[0].flagsSet);
    EXPECT_TRUE(events[0].hasSource);
  }
}

TEST_F(InputInjectorTest, MoveWithHeldButtonsDrags) {
  const struct {
    std::vector<int> held;
    EventType type;
    MouseButton button;
  } cases[] = {
      {{}, EventType::mouseMoved, MouseButton::left},
      {{0, 1}, EventType::leftMouseDragged, MouseButton::left},
      {{1}, EventType::rightMouseDragged, MouseButton::right},
      {{2}, EventType::otherMouseDragged, MouseButton::center},
      {{1, 2}, EventType::rightMouseDragged, MouseButton::right},
      {{5}, EventType::mouseMoved, MouseButton::left},
  };
  for (const auto& c : cases) {
    make();
    for (int b : c.held) send(msg({{"t", "md"}, {"b", b}}));
    take();
    send(msg({{"t", "mm"}, {"x", 0.1}, {"y", 0.1}}));
    auto events = take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, c.type);
    EXPECT_EQ(events[0].button, c.button);
  }
}

TEST_F(InputInjectorTest, PressAndReleaseChooseTypeAndButton) {
  const struct {
    Value message;
    EventType type;
    MouseButton button;
  } cases[] = {
      {msg({{"t", "md"}}), EventType::leftMouseDown, MouseButton::left},
      {msg({{"t", "md"}, {"b", 1}}), EventType::rightMouseDown, MouseButton::right},
      {msg({{"t", "md"}, {"b", 2}}), EventType::otherMouseDown, MouseButton::center},
      {msg({{"t", "md"}, {"b", 3}}), EventType::otherMouseDown, MouseButton::left},
      {msg({{"t", "md"}, {"b", 1.0}}), EventType::rightMouseDown, MouseButton::right},
      {msg({{"t", "md"}, {"b", "1"}}), EventType::leftMouseDown, MouseButton::left},
      {msg({{"t", "mu"}, {"b", 1}}), EventType::rightMouseUp, MouseButton::right},
      {msg({{"t", "mu"}, {"b", 4}}), EventType::otherMouseUp, MouseButton::left},
      {msg({{"t", "mu"}}), EventType::leftMouseUp, MouseButton::left},
  };
  for (const auto& c : cases) {
    make();
    send(msg({{"t", "mm"}, {"x", 0.25}, {"y", 0.5}}));
    take();
    send(c.message);
    auto events = take();
    ASSERT_EQ(events.size(), 1u) << c.message.debugString();
    EXPECT_EQ(events[0].type, c.type) << c.message.debugString();
    EXPECT_EQ(events[0].button, c.button) << c.message.debugString();
    EXPECT_EQ(events[0].location, QPointF(360, 450));
    EXPECT_EQ(events[0].clickState, 1);
  }
}

TEST_F(InputInjectorTest, ReleaseOfAButtonNotHeldStillPosts) {
  send(msg({{"t", "mu"}, {"b", 2}}));
  EXPECT_EQ(take().size(), 1u);
  EXPECT_TRUE(injector->buttonsDown().empty());
}

// Click runs: each step is a message or a clock change; after each press and
// release the click state is checked.
TEST_F(InputInjectorTest, ClickCountingFollowsPlaceButtonAndInterval) {
  system.displays[1] = QRectF(0, 0, 1024, 1024);
  system.clickInterval = 0.5;
  auto click = [&](int button) {
    send(msg({{"t", "md"}, {"b", button}}));
    send(msg({{"t", "mu"}, {"b", button}}));
    auto events = take();
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].clickState, events[1].clickState);
    return events[0].clickState;
  };
  auto moveTo = [&](double px) {
    send(msg({{"t", "mm"}, {"x", px / 1024}, {"y", 0.0}}));
    take();
  };

  moveTo(0);
  EXPECT_EQ(click(0), 1);
  system.clock += 0.125;
  EXPECT_EQ(click(0), 2);
  system.clock += 0.125;
  EXPECT_EQ(click(0), 3);

  // Another button in between.
  EXPECT_EQ(click(1), 1);
  EXPECT_EQ(click(0), 1);

  // 4 points away continues the run, exactly 5 starts a new one.
  moveTo(4);
  EXPECT_EQ(click(0), 2);
  moveTo(9);
  EXPECT_EQ(click(0), 1);

  // A pause as long as the interval starts a new run.
  system.clock += 0.5;
  EXPECT_EQ(click(0), 1);
  system.clock += 0.375;
  EXPECT_EQ(click(0), 2);
}

TEST_F(InputInjectorTest, ScrollNegatesAndTruncatesOrIgnoresWhatNoWheelValueHolds) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    Value message;
    std::optional<std::pair<int, int>> wheels;  // vertical, horizontal
  } cases[] = {
      {msg({{"t", "wh"}, {"dx", 0}, {"dy", 3.7}}), std::pair{-3, 0}},
      {msg({{"t", "wh"}, {"dx", -2.5}, {"dy", 0}}), std::pair{0, 2}},
      {msg({{"t", "wh"}}), std::pair{0, 0}},
      {msg({{"t", "wh"}, {"dy", "3"}}), std::pair{0, 0}},
      {msg({{"t", "wh"}, {"dy", 2147483648.0}}), std::pair{std::numeric_limits<int>::min(), 0}},
      {msg({{"t", "wh"}, {"dy", -2147483647.9}}), std::pair{std::numeric_limits<int>::max(), 0}},
      {msg({{"t", "wh"}, {"dy", -2147483648.0}}), std::nullopt},
      {msg({{"t", "wh"}, {"dx", 1e300}}), std::nullopt},
      {msg({{"t", "wh"}, {"dy", inf}}), std::nullopt},
      {msg({{"t", "wh"}, {"dx", -inf}}), std::nullopt},
      {msg({{"t", "wh"}, {"dy", nan}}), std::nullopt},
      {msg({{"t", "wh"}, {"dy", std::int64_t{1} << 40}}), std::nullopt},
  };
  for (const auto& c : cases) {
    send(c.message);
    auto events = take();
    if (!c.wheels) {
      EXPECT_TRUE(events.empty()) << c.message.debugString();
      continue;
    }
    ASSERT_EQ(events.size(), 1u) << c.message.debugString();
    EXPECT_EQ(events[0].type, EventType::scrollWheel);
    EXPECT_EQ(events[0].units, ScrollUnits::pixel);
    EXPECT_EQ(events[0].wheelCount, 2);
    EXPECT_EQ(events[0].wheel1, c.wheels->first) << c.message.debugString();
    EXPECT_EQ(events[0].wheel2, c.wheels->second) << c.message.debugString();
    EXPECT_EQ(events[0].wheel3, 0);
  }
}

struct KeyStep {
  const char* t;
  Value k;
  std::optional<std::uint16_t> code;  // nothing: no event
  std::uint64_t flags;
};

TEST_F(InputInjectorTest, KeysCarryTheHeldModifiers) {
  using namespace eventFlags;
  const std::vector<std::vector<KeyStep>> sequences = {
      {{"kd", 225, key(KEY_LEFTSHIFT), shift},
       {"kd", 4, key(KEY_A), shift},
       {"ku", 4, key(KEY_A), shift},
       {"ku", 225, key(KEY_LEFTSHIFT), 0}},
      // Both keys of a pair share one mask: releasing either clears it.
      {{"kd", 224, key(KEY_LEFTCTRL), control},
       {"kd", 228, key(KEY_RIGHTCTRL), control},
       {"ku", 228, key(KEY_RIGHTCTRL), 0},
       {"kd", 6, key(KEY_C), 0}},
      {{"kd", 227, key(KEY_LEFTMETA), command},
       {"kd", 226, key(KEY_LEFTALT), command | option},
       {"kd", 30, key(KEY_1), command | option}},
      // No table entry: nothing posted, flags untouched.
      {{"kd", 229, key(KEY_RIGHTSHIFT), shift},
       {"kd", 70, std::nullopt, 0},
       {"kd", 104, std::nullopt, 0},
       {"ku", 0, std::nullopt, 0},
       {"kd", 4, key(KEY_A), shift}},
      // Kind tests on "k"; the two usages of the key beside Enter share one key.
      {{"kd", "4", std::nullopt, 0},
       {"kd", Value(), std::nullopt, 0},
       {"kd", 4.5, std::nullopt, 0},
       {"kd", 4.0, key(KEY_A), 0},
       {"kd", 49, key(KEY_BACKSLASH), 0},
       {"kd", 50, key(KEY_BACKSLASH), 0},
       {"kd", 100, key(KEY_102ND), 0}},
  };
  for (const auto& sequence : sequences) {
    make();
    for (const auto& step : sequence) {
      engine::ValueMap m{{"t", Value(step.t)}};
      if (!step.k.isNull()) m["k"] = step.k;
      send(Value(m));
      auto events = take();
      if (!step.code) {
        EXPECT_TRUE(events.empty()) << step.k.debugString();
        continue;
      }
      ASSERT_EQ(events.size(), 1u) << step.k.debugString();
      EXPECT_EQ(events[0].keyCode, *step.code);
      EXPECT_EQ(events[0].keyDown, std::string(step.t) == "kd");
      EXPECT_TRUE(events[0].flagsSet);
      EXPECT_EQ(events[0].flags, step.flags) << step.t << " " << step.k.debugString();
    }
  }
}

TEST_F(InputInjectorTest, ReleaseAllLetsGoOfWhatInputStillHolds) {
  struct Up {
    EventType type;
    std::uint16_t keyCode;  // keys
    MouseButton button;     // buttons
  };
  const auto keyUp = [](int kernelKey) { return Up{EventType::keyUp, key(kernelKey), MouseButton::left}; };
  const struct {
    const char* name;
    std::vector<Value> held;
    std::vector<Up> released;
  } cases[] = {
      {"nothing held", {}, {}},
      {"pressed and released", {msg({{"t", "kd"}, {"k", 4}}), msg({{"t", "ku"}, {"k", 4}}), msg({{"t", "md"}}),
                                 msg({{"t", "mu"}})}, {}},
      // Ordinary keys before the modifiers, then the buttons.
      {"shift, a key and the left button",
       {msg({{"t", "mm"}, {"x", 0.25}, {"y", 0.5}}), msg({{"t", "kd"}, {"k", 225}}), msg({{"t", "kd"}, {"k", 4}}),
        msg({{"t", "md"}, {"b", 0}})},
       {keyUp(KEY_A), keyUp(KEY_LEFTSHIFT), {EventType::leftMouseUp, 0, MouseButton::left}}},
      {"one control of two released",
       {msg({{"t", "kd"}, {"k", 224}}), msg({{"t", "kd"}, {"k", 228}}), msg({{"t", "ku"}, {"k", 228}})},
       {keyUp(KEY_LEFTCTRL)}},
      {"right and middle buttons",
       {msg({{"t", "md"}, {"b", 2}}), msg({{"t", "md"}, {"b", 1}})},
       {{EventType::rightMouseUp, 0, MouseButton::right}, {EventType::otherMouseUp, 0, MouseButton::center}}},
      {"keys without a table entry", {msg({{"t", "kd"}, {"k", 70}})}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    call("setDisplay", msg({{"id", Value("7")}}));  // origin (1440, 0), 2560 x 1440
    for (const Value& m : c.held) send(m);
    const QPointF at = injector->lastPoint();
    take();
    EXPECT_TRUE(call("releaseInput").isSuccess());
    const auto events = take();
    ASSERT_EQ(events.size(), c.released.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].type, c.released[i].type) << i;
      if (c.released[i].type == EventType::keyUp) {
        EXPECT_EQ(events[i].keyCode, c.released[i].keyCode) << i;
        EXPECT_FALSE(events[i].flagsSet) << "a release presses nothing around it";
      } else {
        EXPECT_EQ(events[i].button, c.released[i].button) << i;
        EXPECT_EQ(events[i].location, at) << i;
      }
    }
    EXPECT_TRUE(injector->keysDown().empty());
    EXPECT_TRUE(injector->buttonsDown().empty());
    EXPECT_EQ(injector->flags(), 0u);
    // Once let go, nothing is left to release; the next key carries no old modifier.
    call("releaseInput");
    EXPECT_TRUE(take().empty());
    send(msg({{"t", "kd"}, {"k", 5}}));
    const auto next = take();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].flags, 0u);
  }
}

TEST_F(InputInjectorTest, KeyTableCoversItsRanges) {
  // Spot checks at the edges of each run of usages.
  const std::pair<int, std::uint16_t> entries[] = {
      {4, key(KEY_A)},        {29, key(KEY_Z)},        {30, key(KEY_1)},         {39, key(KEY_0)},
      {40, key(KEY_ENTER)},   {57, key(KEY_CAPSLOCK)}, {58, key(KEY_F1)},        {69, key(KEY_F12)},
      {73, key(KEY_INSERT)},  {82, key(KEY_UP)},       {83, key(KEY_NUMLOCK)},   {99, key(KEY_KPDOT)},
      {224, key(KEY_LEFTCTRL)}, {231, key(KEY_RIGHTMETA)}};
  for (auto [usage, code] : entries) {
    send(msg({{"t", "kd"}, {"k", usage}}));
    auto events = take();
    ASSERT_EQ(events.size(), 1u) << usage;
    EXPECT_EQ(events[0].keyCode, code) << usage;
  }
  for (int usage : {0, 3, 71, 72, 101, 223, 232}) {
    send(msg({{"t", "kd"}, {"k", usage}}));
    EXPECT_TRUE(take().empty()) << usage;
  }
}

std::vector<std::tuple<std::uint16_t, bool, std::uint64_t, std::u16string>> summary(const std::vector<Event>& events) {
  std::vector<std::tuple<std::uint16_t, bool, std::uint64_t, std::u16string>> out;
  for (const auto& e : events) out.emplace_back(e.keyCode, e.keyDown, e.flagsSet ? e.flags : ~0ull, e.unicode);
  return out;
}

TEST_F(InputInjectorTest, TextUsesTheLayoutMapWithItsOwnModifiersOnly) {
  using Row = std::tuple<std::uint16_t, bool, std::uint64_t, std::u16string>;
  const auto noFlags = ~0ull;
  send(msg({{"t", "kd"}, {"k", 227}}));  // Command held
  take();
  send(msg({{"t", "tx"}, {"s", "A"}}));
  EXPECT_EQ(summary(take()), (std::vector<Row>{{key(KEY_A), true, eventFlags::shift, u""},
                                               {key(KEY_A), false, eventFlags::shift, u""}}));
  // Plain keys before shifted ones, lower codes first.
  send(msg({{"t", "tx"}, {"s", "1*"}}));
  EXPECT_EQ(summary(take()), (std::vector<Row>{{key(KEY_1), true, 0, u""},
                                               {key(KEY_1), false, 0, u""},
                                               {key(KEY_KPASTERISK), true, 0, u""},
                                               {key(KEY_KPASTERISK), false, 0, u""}}));
  // Outside the layout: one key-0 pair per UTF-16 unit, without flags.
  send(msg({{"t", "tx"}, {"s", "ğ😀"}}));
  EXPECT_EQ(summary(take()), (std::vector<Row>{{0, true, noFlags, u"ğ"},
                                               {0, false, noFlags, u"ğ"},
                                               {0, true, noFlags, u"\xD83D"},
                                               {0, false, noFlags, u"\xD83D"},
                                               {0, true, noFlags, u"\xDE00"},
                                               {0, false, noFlags, u"\xDE00"}}));
  // One character of two code points (e + combining acute) is not in the map.
  send(msg({{"t", "tx"}, {"s", "e\xCC\x81"}}));
  EXPECT_EQ(summary(take()), (std::vector<Row>{{0, true, noFlags, u"e"},
                                               {0, false, noFlags, u"e"},
                                               {0, true, noFlags, u"\u0301"},
                                               {0, false, noFlags, u"\u0301"}}));
}

TEST_F(InputInjectorTest, LayoutMapTriesCombinationsInOrderAndKeepsTheFirst) {
  system.layout.clear();
  system.layout[{key(KEY_1), 2}] = u"x";           // Shift + a lower code
  system.layout[{key(KEY_D), 0}] = u"x";           // the plain key wins
  system.layout[{key(KEY_Q), 8}] = u"ø";           // Option
  system.layout[{key(KEY_Q), 10}] = u"Ø";          // Shift + Option
  system.layout[{key(KEY_W), 0}] = u"ab";          // two units: not used
  system.layout[{key(KEY_E), 0}] = u"\xD83D\xDE00";
  system.layout[{key(KEY_F13), 0}] = u"y";         // a key no viewer can press: not tried
  send(msg({{"t", "tx"}, {"s", "xøØ"}}));
  auto events = take();
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].keyCode, key(KEY_D));
  EXPECT_EQ(events[0].flags, 0u);
  EXPECT_EQ(events[2].keyCode, key(KEY_Q));
  EXPECT_EQ(events[2].flags, eventFlags::option);
  EXPECT_EQ(events[4].keyCode, key(KEY_Q));
  EXPECT_EQ(events[4].flags, eventFlags::shift | eventFlags::option);
  // Each key a viewer can press, once per combination.
  std::set<std::uint8_t> keys;
  for (const auto& [usage, code] : usageToKeycode()) keys.insert(code);
  EXPECT_EQ(system.count("translateKey"), 4 * int(keys.size()));
  EXPECT_EQ(injector->layoutMapSize(), 3u);
}

TEST_F(InputInjectorTest, EmptyTextPostsNothingAndBuildsNoMap) {
  send(msg({{"t", "tx"}, {"s", ""}}));
  send(msg({{"t", "tx"}}));
  send(msg({{"t", "tx"}, {"s", 5}}));
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(system.count("keyboardLayoutAvailable"), 0);
}

TEST_F(InputInjectorTest, WithoutLayoutDataEveryCharacterTypesAsUnicodeAndTheMapIsRetried) {
  system.layoutAvailable = false;
  send(msg({{"t", "tx"}, {"s", "ab"}}));
  auto events = take();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].unicode, u"a");
  EXPECT_EQ(events[2].unicode, u"b");
  EXPECT_EQ(system.count("keyboardLayoutAvailable"), 2);
  // Once the layout can be read, the map is built and kept.
  system.layoutAvailable = true;
  send(msg({{"t", "tx"}, {"s", "ab"}}));
  events = take();
  EXPECT_EQ(events[0].keyCode, key(KEY_A));
  EXPECT_TRUE(events[0].unicode.empty());
  EXPECT_EQ(system.count("keyboardLayoutAvailable"), 3);
}

TEST_F(InputInjectorTest, UnknownOrMissingTypePostsNothing) {
  for (const Value& m : {msg({}), msg({{"t", "MM"}}), msg({{"t", 1}}), msg({{"t", "draw"}}), Value("mm"),
                         Value(ValueList{Value("mm")})})
    send(m);
  EXPECT_TRUE(take().empty());
}

TEST_F(InputInjectorTest, FailedEventCreationKeepsTheStateChanges) {
  system.failEventCreation = true;
  send(msg({{"t", "md"}, {"b", 1}}));
  send(msg({{"t", "kd"}, {"k", 225}}));
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(injector->buttonsDown(), (std::set<std::int64_t>{1}));
  EXPECT_EQ(injector->flags(), eventFlags::shift);
  system.failEventCreation = false;
  send(msg({{"t", "md"}, {"b", 1}}));
  auto events = take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].clickState, 2);
}

TEST_F(InputInjectorTest, WithoutAnEventSourceEventsStillGoOut) {
  system.failEventSource = true;
  make();
  send(msg({{"t", "mm"}}));
  auto events = take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].hasSource);
}

}  // namespace
}  // namespace kelo::runner::test
