/*
 * Tests InputInjector, a static bridge that reaches the host program over the "kelo/input" method
 * channel of the messenger set through InputChannel::setMessenger. Failures arrive as thrown
 * BridgeError, and completes turns such a throw into false. BridgeTest stands in for the host: it
 * answers from a script per method and records calls. A temporary prefs file gives each test fresh
 * stored settings. The tests cover the rules for missing handlers and error answers, the wire form
 * of each call, boolean and permission answers, the once-only permission request, and JSON
 * conversion.
 */
#include "app/platform/input_injector.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "base/prefs.h"
#include "app/platform/input_channel.h"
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
  // Shared by host and the process-wide channel once SetUp installs it.
  engine::Messenger messenger;
  engine::MethodChannel host{&messenger, "kelo/input"};
  // Maps a method name to its answer. An entry stays until it is changed or erased.
  std::map<std::string, MethodResponse> script;
  // Every call received, in order, whether scripted or not.
  std::vector<engine::MethodCall> calls;
  QTemporaryDir dir;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Each test gets a prefs file in its own temporary dir, so "perm.asked" starts unset.
    Prefs::useFile(dir.filePath("prefs.ini"));
    // InputInjector reaches the host only through this process-wide messenger, so it is set before
    // any call.
    InputChannel::setMessenger(&messenger);
    host.setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult result) {
      calls.push_back(call);
      auto it = script.find(call.method);
      result.respond(it == script.end() ? MethodResponse::notImplemented() : it->second);
    });
  }
  void TearDown() override {
    // The messenger dies with the fixture, so the process-wide pointer is cleared.
    InputChannel::setMessenger(nullptr);
    Prefs::useFile({});
  }
  // Leaves the channel with no handler at all, which differs from a handler answering
  // notImplemented.
  void removeHandler() { host.setMethodCallHandler({}); }
  // Covers every method that InputInjector's operations are tested to send.
  void answerAll(const MethodResponse& r) {
    for (const char* m : {"inject", "draw", "privacy", "relaunch", "openSettings", "requestPermissions",
                          "permissionStatus", "focus", "setDisplay", "screenLocked"})
      script[m] = r;
  }
};

// Every operation called once; true when it completed, false when it threw.
struct Outcome {
  bool inject, draw, privacy, relaunch, openSettings, requestOnce, status, bringToFront, setDisplay, screenLocked;
};

// Only BridgeError counts as a failure. Any other exception propagates and fails the test.
template <typename T>
bool completes(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
    return true;
  } catch (const BridgeError&) {
    return false;
  }
}

TEST_F(BridgeTest, WithoutAHandlerEachOperationFollowsItsOwnRule) {
  for (bool noHandlerAtAll : {false, true}) {
    SCOPED_TRACE(noHandlerAtAll ? "no handler on the channel" : "handler that knows no method");
    if (noHandlerAtAll) removeHandler();
    // Each pass uses a fresh prefs file. A failed requestOnce still stores "perm.asked" and the
    // next call then returns without throwing, so reusing the file would let requestOnce complete
    // on the second pass.
    Prefs::useFile(dir.filePath(noHandlerAtAll ? "a.ini" : "b.ini"));
    // An unanswered status is reported as granted rather than thrown.
    EXPECT_EQ(runTask(InputInjector::status()), PermissionStatus::granted());
    EXPECT_TRUE(completes(InputInjector::draw(Value(ValueMap{{"t", Value("clear")}}))));
    EXPECT_TRUE(completes(InputInjector::bringToFront()));
    EXPECT_TRUE(completes(InputInjector::setDisplay("0", 0)));
    // shareService completes without any host answer.
    EXPECT_TRUE(completes(InputInjector::shareService()));
    EXPECT_FALSE(runTask(InputInjector::privacy(true)));
    EXPECT_FALSE(runTask(InputInjector::screenLocked()));
    EXPECT_FALSE(completes(InputInjector::inject(Value(ValueMap{{"t", Value("k")}}))));
    EXPECT_FALSE(completes(InputInjector::relaunch()));
    EXPECT_FALSE(completes(InputInjector::openSettings("screen")));
    EXPECT_FALSE(completes(InputInjector::requestOnce()));
  }
}

TEST_F(BridgeTest, WithoutAnEngineTheChannelAnswersNotImplemented) {
  // With no messenger, every operation behaves as it does against a host that knows no method.
  InputChannel::setMessenger(nullptr);  // no host program at all
  EXPECT_EQ(runTask(InputInjector::status()), PermissionStatus::granted());
  EXPECT_FALSE(runTask(InputInjector::screenLocked()));
  EXPECT_FALSE(completes(InputInjector::inject(Value(ValueMap{}))));
}

TEST_F(BridgeTest, ErrorAnswersFollowEachOperationsRule) {
  answerAll(MethodResponse::error("E_NATIVE", "kaputt"));
  // inject completes on an error answer but throws when the method is not implemented.
  EXPECT_TRUE(completes(InputInjector::inject(Value(ValueMap{{"t", Value("k")}}))));  // logged only
  EXPECT_TRUE(completes(InputInjector::draw(Value(ValueMap{}))));
  EXPECT_TRUE(completes(InputInjector::bringToFront()));
  EXPECT_TRUE(completes(InputInjector::setDisplay("0", 1)));
  EXPECT_FALSE(runTask(InputInjector::privacy(true)));
  EXPECT_FALSE(runTask(InputInjector::screenLocked()));
  EXPECT_FALSE(completes(InputInjector::relaunch()));
  EXPECT_FALSE(completes(InputInjector::openSettings("accessibility")));
  // status throws on an error answer, unlike the not-implemented case, where it reports granted.
  EXPECT_FALSE(completes(InputInjector::status()));
  // The error is caught to inspect it: its code is the host's, it is not marked as not
  // implemented, and its text carries the host's message. FAIL() records a failure and returns if
  // nothing was thrown.
  try {
    runTask(InputInjector::relaunch());
    FAIL() << "relaunch did not fail";
  } catch (const BridgeError& e) {
    EXPECT_EQ(e.code(), "E_NATIVE");
    EXPECT_FALSE(e.notImplemented());
    EXPECT_NE(std::string(e.what()).find("kaputt"), std::string::npos);
  }
}

TEST_F(BridgeTest, CallsCarryTheDocumentedMethodsAndArguments) {
  answerAll(MethodResponse::success());
  const Value input(ValueMap{{"t", Value("m")}, {"x", Value(0.25)}, {"y", Value(0.5)}});
  // Nine operations are called below but only eight calls are expected: shareService sends nothing
  // over the channel. bringToFront sends "focus", and setDisplay sends {id, index}.
  const std::vector<std::pair<std::string, Value>> expected = {
      {"inject", input},
      {"draw", input},
      {"privacy", Value(ValueMap{{"on", Value(true)}})},
      {"relaunch", Value()},
      {"openSettings", Value("screen")},
      {"focus", Value()},
      {"setDisplay", Value(ValueMap{{"id", Value("display-2")}, {"index", Value(1)}})},
      {"screenLocked", Value()},
  };
  // The static bridge, and the services a session is handed by default.
  for (bool throughServices : {false, true}) {
    SCOPED_TRACE(throughServices ? "InputServices::channel()" : "InputInjector");
    // Cleared per pass, so each pass compares only its own calls.
    calls.clear();
    // The second pass goes through the InputServices object a session gets by default, and the
    // first through the static functions.
    if (throughServices) {
      InputServices& s = InputServices::channel();
      runTask(s.inject(input));
      runTask(s.draw(input));
      runTask(s.privacy(true));
      runTask(s.relaunch());
      runTask(s.openSettings("screen"));
      runTask(s.bringToFront());
      runTask(s.setDisplay("display-2", 1));
      runTask(s.screenLocked());
      runTask(s.shareService());
    } else {
      runTask(InputInjector::inject(input));
      runTask(InputInjector::draw(input));
      runTask(InputInjector::privacy(true));
      runTask(InputInjector::relaunch());
      runTask(InputInjector::openSettings("screen"));
      runTask(InputInjector::bringToFront());
      runTask(InputInjector::setDisplay("display-2", 1));
      runTask(InputInjector::screenLocked());
      runTask(InputInjector::shareService());
    }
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
    EXPECT_EQ(runTask(InputInjector::privacy(true)), c.expected) << c.name;
    EXPECT_EQ(runTask(InputInjector::screenLocked()), c.expected) << c.name;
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
    EXPECT_EQ(runTask(InputInjector::status()), c.expected) << c.name;
  }
  // A string in place of a map, or a non-boolean value for a key, makes status throw BridgeError.
  for (const Value& bad : {Value("granted"), Value(ValueMap{{"screen", Value("yes")}})}) {
    script["permissionStatus"] = MethodResponse::success(bad);
    EXPECT_THROW(runTask(InputInjector::status()), BridgeError) << bad.debugString();
  }
}

// Reopening the same prefs file acts as a restart. "perm.asked" persists, so three calls make one
// request.
TEST_F(BridgeTest, RequestOnceAsksOncePerInstallation) {
  script["requestPermissions"] = MethodResponse::success();
  runTask(InputInjector::requestOnce());
  runTask(InputInjector::requestOnce());
  Prefs::useFile(dir.filePath("prefs.ini"));  // as after a restart
  runTask(InputInjector::requestOnce());
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](auto& c) { return c.method == "requestPermissions"; }), 1);
  EXPECT_EQ(runTask(Prefs::instance())->getBool("perm.asked"), std::optional<bool>(true));
}

// The failed request throws but still stores "perm.asked". The next call returns without asking,
// leaving the single call made.
TEST_F(BridgeTest, RequestOnceThatFailsIsNotRepeated) {
  script["requestPermissions"] = MethodResponse::error("E", "denied");
  EXPECT_THROW(runTask(InputInjector::requestOnce()), BridgeError);
  EXPECT_EQ(runTask(Prefs::instance())->getBool("perm.asked"), std::optional<bool>(true));
  runTask(InputInjector::requestOnce());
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
