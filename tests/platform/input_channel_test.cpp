/*
 * Tests InputChannel, which carries input, drawing, privacy, permission, window and autostart
 * requests to a host program over the "kelo/input" method channel of an engine::Messenger.
 * BridgeTest stands in for that host: it answers from a script and records every call. A temporary
 * prefs file gives each test fresh stored settings. Each operation has its own rule for a missing
 * handler or an error answer: some just complete, some give false, and some give a failed Outcome.
 * The same calls are also checked through InputServices::channel(), and JSON is checked as it
 * becomes channel values.
 */
#include "app/platform/input_channel.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "base/prefs.h"
#include "app/platform/input_services.h"
#include "tests/support/qt_test_main.h"

using namespace kelo;
using engine::MethodResponse;
using engine::Value;
using engine::ValueMap;
using kelo::test::runTask;

namespace {

// A host program whose "kelo/input" handler answers from a script per method and
// records every call; methods without a script are answered "not implemented".
struct BridgeTest : ::testing::Test {
  // Shared by host and channel, so the channel's calls reach the host's handler.
  engine::Messenger messenger;
  engine::MethodChannel host{&messenger, "kelo/input"};
  // Declared after messenger: members are built in declaration order, so &messenger points at a
  // constructed object.
  InputChannel channel{&messenger};
  // Maps a method name to its answer. An entry stays until it is changed or erased.
  std::map<std::string, MethodResponse> script;
  // Every call received, in order, whether scripted or not.
  std::vector<engine::MethodCall> calls;
  QTemporaryDir dir;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Each test gets a prefs file in its own temporary dir, so "perm.asked" starts unset.
    Prefs::useFile(dir.filePath("prefs.ini"));
    host.setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult result) {
      calls.push_back(call);
      auto it = script.find(call.method);
      // An unscripted method is answered notImplemented, which differs from having no handler at
      // all (see removeHandler).
      result.respond(it == script.end() ? MethodResponse::notImplemented() : it->second);
    });
  }
  void TearDown() override {
    // One test points the process-wide channel at this fixture's messenger, which dies with the
    // fixture. Resetting it to nullptr leaves no pointer behind.
    InputChannel::process().setMessenger(nullptr);
    Prefs::useFile({});
  }
  void removeHandler() { host.setMethodCallHandler({}); }
  // Gives every method the channel is tested with the same answer. This includes "focus", which
  // bringToFront sends, and "permissionStatus", which status sends.
  void answerAll(const MethodResponse& r) {
    for (const char* m : {"inject", "releaseInput", "draw", "privacy", "relaunch", "openSettings", "requestPermissions",
                          "permissionStatus", "focus", "setDisplay", "screenLocked", "autostart"})
      script[m] = r;
  }
};

// Whether an operation succeeded: one that reports an Outcome by its Outcome,
// one whose failures are ignored by completing at all.
template <typename T>
bool completes(QCoro::Task<Outcome<T>> task) {
  // For operations that return an Outcome, success is ok().
  return runTask(std::move(task)).ok();
}
// Operations returning a plain Task<> swallow failures, so finishing at all counts as success.
bool completes(QCoro::Task<> task) {
  runTask(std::move(task));
  return true;
}

TEST_F(BridgeTest, WithoutAHandlerEachOperationFollowsItsOwnRule) {
  for (bool noHandlerAtAll : {false, true}) {
    SCOPED_TRACE(noHandlerAtAll ? "no handler on the channel" : "handler that knows no method");
    if (noHandlerAtAll) removeHandler();
    // Each pass uses a fresh prefs file. A failed requestOnce still stores "perm.asked" (see
    // RequestOnceThatFailsIsNotRepeated), so reusing the first pass's file would make requestOnce
    // succeed on the second pass.
    Prefs::useFile(dir.filePath(noHandlerAtAll ? "a.ini" : "b.ini"));
    // An unanswered status is reported as granted rather than as a failure.
    EXPECT_EQ(*runTask(channel.status()), PermissionStatus::granted());
    EXPECT_TRUE(completes(channel.draw(Value(ValueMap{{"t", Value("clear")}}))));
    EXPECT_TRUE(completes(channel.releaseInput()));
    EXPECT_TRUE(completes(channel.bringToFront()));
    EXPECT_TRUE(completes(channel.setDisplay("0", 0)));
    // privacy and screenLocked return a plain bool, false when unanswered.
    EXPECT_FALSE(runTask(channel.privacy(true)));
    EXPECT_FALSE(runTask(channel.screenLocked()));
    EXPECT_FALSE(completes(channel.inject(Value(ValueMap{{"t", Value("k")}}))));
    EXPECT_FALSE(completes(channel.relaunch()));
    EXPECT_FALSE(completes(channel.openSettings("screen")));
    EXPECT_FALSE(completes(channel.requestOnce()));
    EXPECT_FALSE(completes(channel.autostart(std::nullopt)));
  }
}

TEST_F(BridgeTest, WithoutAnEngineTheChannelAnswersNotImplemented) {
  // With no messenger, every operation behaves as it does against a host that knows no method.
  channel.setMessenger(nullptr);  // no host program at all
  EXPECT_EQ(*runTask(channel.status()), PermissionStatus::granted());
  EXPECT_FALSE(runTask(channel.screenLocked()));
  EXPECT_FALSE(completes(channel.inject(Value(ValueMap{}))));
}

TEST_F(BridgeTest, ErrorAnswersFollowEachOperationsRule) {
  // Every scripted method now answers with an error, and each operation's rule for that is
  // checked.
  answerAll(MethodResponse::error("E_NATIVE", "kaputt"));
  EXPECT_TRUE(completes(channel.inject(Value(ValueMap{{"t", Value("k")}}))));  // logged only
  EXPECT_TRUE(completes(channel.draw(Value(ValueMap{}))));
  EXPECT_TRUE(completes(channel.releaseInput()));
  EXPECT_TRUE(completes(channel.bringToFront()));
  EXPECT_TRUE(completes(channel.setDisplay("0", 1)));
  // Boolean queries give false on an error answer rather than failing.
  EXPECT_FALSE(runTask(channel.privacy(true)));
  EXPECT_FALSE(runTask(channel.screenLocked()));
  EXPECT_FALSE(completes(channel.relaunch()));
  EXPECT_FALSE(completes(channel.openSettings("accessibility")));
  // status fails on an error, unlike the not-implemented case, where it reports granted.
  EXPECT_FALSE(completes(channel.status()));
  EXPECT_FALSE(completes(channel.autostart(true)));
  // The reason names the method, the host program's code and its message.
  const Outcome<> relaunched = runTask(channel.relaunch());
  ASSERT_FALSE(relaunched);
  EXPECT_EQ(relaunched.reason(), QStringLiteral("\"relaunch\": E_NATIVE: kaputt"));
  // Without a script entry the same call is answered not implemented, which changes the reason
  // text.
  script.erase("relaunch");
  EXPECT_EQ(runTask(channel.relaunch()).reason(), QStringLiteral("\"relaunch\": not implemented by the host program"));
}

TEST_F(BridgeTest, CallsCarryTheDocumentedMethodsAndArguments) {
  answerAll(MethodResponse::success());
  const Value input(ValueMap{{"t", Value("m")}, {"x", Value(0.25)}, {"y", Value(0.5)}});
  // Gives the exact wire form: bringToFront sends "focus", and setDisplay sends {id, index}.
  // autostart sends {query: true} for nullopt and {on: false} for false, and the methods that take
  // no arguments send a null Value.
  const std::vector<std::pair<std::string, Value>> expected = {
      {"inject", input},
      {"releaseInput", Value()},
      {"draw", input},
      {"privacy", Value(ValueMap{{"on", Value(true)}})},
      {"relaunch", Value()},
      {"openSettings", Value("screen")},
      {"focus", Value()},
      {"setDisplay", Value(ValueMap{{"id", Value("display-2")}, {"index", Value(1)}})},
      {"screenLocked", Value()},
      {"autostart", Value(ValueMap{{"query", Value(true)}})},
      {"autostart", Value(ValueMap{{"on", Value(false)}})},
  };
  // A channel of its own, and the services a session is handed by default,
  // which run on the process's messenger.
  InputChannel::process().setMessenger(&messenger);
  // The first pass uses the fixture's channel, the second the process-wide one that
  // InputServices::channel() returns. The latter was pointed at this messenger just above.
  for (bool throughServices : {false, true}) {
    SCOPED_TRACE(throughServices ? "InputServices::channel()" : "InputChannel");
    // Cleared per pass, so each pass compares only its own 11 calls.
    calls.clear();
    // The static_cast shows that InputChannel is used through the InputServices interface as well.
    InputServices& s = throughServices ? InputServices::channel() : static_cast<InputServices&>(channel);
    EXPECT_TRUE(runTask(s.inject(input)));
    runTask(s.releaseInput());
    runTask(s.draw(input));
    runTask(s.privacy(true));
    EXPECT_TRUE(runTask(s.relaunch()));
    EXPECT_TRUE(runTask(s.openSettings("screen")));
    runTask(s.bringToFront());
    runTask(s.setDisplay("display-2", 1));
    runTask(s.screenLocked());
    EXPECT_TRUE(runTask(s.autostart(std::nullopt)));
    EXPECT_TRUE(runTask(s.autostart(false)));
    // The sizes are asserted first, so the loop below never indexes past either list.
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].method, expected[i].first);
      EXPECT_EQ(calls[i].arguments, expected[i].second) << calls[i].arguments.debugString();
    }
  }
}

// Only a boolean true counts as true. Null and non-boolean answers, for example 1, give false.
TEST_F(BridgeTest, BooleanAnswers) {
  struct Case {
    const char* name;
    MethodResponse answer;
    bool expected;
  } cases[] = {
      {"true", MethodResponse::success(Value(true)), true},
      {"false", MethodResponse::success(Value(false)), false},
      {"null", MethodResponse::success(), false},
      {"not a boolean", MethodResponse::success(Value(1)), false},
  };
  for (const auto& c : cases) {
    script["privacy"] = c.answer;
    script["screenLocked"] = c.answer;
    script["autostart"] = c.answer;
    EXPECT_EQ(runTask(channel.privacy(true)), c.expected) << c.name;
    EXPECT_EQ(runTask(channel.screenLocked()), c.expected) << c.name;
    EXPECT_EQ(*runTask(channel.autostart(std::nullopt)), c.expected) << c.name;
  }
}

// Keys missing from the map read as false, and a null answer gives {false, false}. The first field
// is accessibility and the second is screen.
TEST_F(BridgeTest, PermissionStatusAnswers) {
  struct Case {
    const char* name;
    Value answer;
    PermissionStatus expected;
  } cases[] = {
      {"both", Value(ValueMap{{"accessibility", Value(true)}, {"screen", Value(true)}}), {true, true}},
      {"screen only", Value(ValueMap{{"screen", Value(true)}}), {false, true}},
      {"accessibility only", Value(ValueMap{{"accessibility", Value(true)}, {"screen", Value(false)}}), {true, false}},
      {"empty map", Value(ValueMap{}), {false, false}},
      {"no answer", Value(), {false, false}},
  };
  for (const auto& c : cases) {
    script["permissionStatus"] = MethodResponse::success(c.answer);
    const Outcome<PermissionStatus> status = runTask(channel.status());
    ASSERT_TRUE(status) << c.name;
    EXPECT_EQ(*status, c.expected) << c.name;
  }
  // A string in place of a map, or a non-boolean value for a key, makes status fail.
  for (const Value& bad : {Value("granted"), Value(ValueMap{{"screen", Value("yes")}})}) {
    script["permissionStatus"] = MethodResponse::success(bad);
    EXPECT_FALSE(runTask(channel.status())) << bad.debugString();
  }
}

// Reopening the same prefs file acts as a restart. "perm.asked" persists, so three calls make one
// request, and the two later calls succeed without asking.
TEST_F(BridgeTest, RequestOnceAsksOncePerInstallation) {
  script["requestPermissions"] = MethodResponse::success();
  EXPECT_TRUE(runTask(channel.requestOnce()));
  EXPECT_TRUE(runTask(channel.requestOnce()));
  Prefs::useFile(dir.filePath("prefs.ini"));  // as after a restart
  EXPECT_TRUE(runTask(channel.requestOnce()));
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](auto& c) { return c.method == "requestPermissions"; }), 1);
  EXPECT_EQ(runTask(Prefs::instance())->getBool("perm.asked"), std::optional<bool>(true));
}

// A failed request still stores "perm.asked". The next call succeeds without asking again, leaving
// the single call made.
TEST_F(BridgeTest, RequestOnceThatFailsIsNotRepeated) {
  script["requestPermissions"] = MethodResponse::error("E", "denied");
  EXPECT_FALSE(runTask(channel.requestOnce()));
  EXPECT_EQ(runTask(Prefs::instance())->getBool("perm.asked"), std::optional<bool>(true));
  EXPECT_TRUE(runTask(channel.requestOnce()));
  EXPECT_EQ(calls.size(), 1u);
}

// Integers stay integers, 5.0 stays a double, and null stays null. 18446744073709551615, larger
// than any signed 64-bit integer, becomes a double.
TEST(ChannelValue, JsonBecomesCodecValues) {
  const Json j = *parseJson(R"({"t":"m","x":0.5,"w":5.0,"n":-3,"big":18446744073709551615,"on":true,"z":null,"l":[1,"a"]})");
  const Value v = toChannelValue(j);
  EXPECT_EQ(*v.find("t"), Value("m"));
  EXPECT_EQ(*v.find("x"), Value(0.5));
  EXPECT_EQ(*v.find("w"), Value(5.0));
  EXPECT_TRUE(v.find("w")->isDouble());
  EXPECT_EQ(*v.find("n"), Value(-3));
  EXPECT_TRUE(v.find("big")->isDouble());
  EXPECT_EQ(*v.find("on"), Value(true));
  EXPECT_TRUE(v.find("z")->isNull());
  EXPECT_EQ(*v.find("l"), Value(engine::ValueList{Value(1), Value("a")}));
}

}  // namespace
