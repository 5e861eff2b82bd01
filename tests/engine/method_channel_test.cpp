/*
 * Tests a pair of MethodChannels on one Messenger: "app" invokes, "host" handles calls under the
 * same name, and replies come back as MethodResponse. The fixture's call() wraps invoke in a
 * coroutine and runs it to its end with runTask. Other tests use invokeMethod with a callback and
 * poll with waitUntil. Together they pin value round trips, error fields, not-implemented cases,
 * asynchronous delivery and the rule that a call is answered once.
 */
#include "engine/method_channel.h"

#include <gtest/gtest.h>

#include "tests/support/qt_test_main.h"

using namespace kelo::engine;
using kelo::test::runTask;
using kelo::test::waitUntil;

namespace {

// A channel whose handler echoes its arguments for "echo", answers an error for
// "fail", holds "later" until told, and does not know anything else.
struct EchoFixture : ::testing::Test {
  Messenger messenger;
  MethodChannel host{&messenger, "kelo/test"};
  MethodChannel app{&messenger, "kelo/test"};
  // Holds the MethodResult of a "later" call, so the test decides when, or whether, it is
  // answered.
  std::optional<MethodResult> held;

  void SetUp() override {
    host.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
      if (call.method == "echo") return result.success(call.arguments);
      if (call.method == "fail") return result.error("E1", "kaputt", Value(7));
      if (call.method == "later") {
        held.emplace(result);
        return;
      }
      result.notImplemented();
    });
  }

  MethodResponse call(const std::string& method, Value args = {}) {
    auto task = [&]() -> QCoro::Task<MethodResponse> { co_return co_await app.invoke(method, args); };
    return runTask(task());
  }
};

TEST_F(EchoFixture, EveryCodecValueArrivesUnchanged) {
  // Covers each Value kind. This includes an integer of magnitude 2^53+1, which a double cannot
  // hold exactly, text with an emoji outside the BMP, and nested lists and maps.
  const Value cases[] = {
      Value(),
      Value(true),
      Value(false),
      Value(std::int64_t{-9007199254740993}),
      Value(5.0),
      Value(-0.25),
      Value("türkçe ğüşiöç 😀"),
      Value(ValueList{Value(1), Value("a"), Value(), Value(ValueList{})}),
      Value(ValueMap{{"x", Value(0.5)}, {"on", Value(true)}, {"nested", Value(ValueMap{{"k", Value(ValueList{Value(3)})}})}}),
  };
  for (const auto& v : cases) {
    auto r = call("echo", v);
    ASSERT_TRUE(r.isSuccess()) << v.debugString();
    EXPECT_EQ(r.value, v) << v.debugString();
  }
}

// 5 and 5.0 are the same number, so this checks that the reply keeps the int and double kinds
// apart.
TEST_F(EchoFixture, IntegerAndDoubleStayDistinct) {
  auto r = call("echo", Value(ValueMap{{"i", Value(5)}, {"d", Value(5.0)}}));
  ASSERT_TRUE(r.isSuccess());
  EXPECT_TRUE(r.value.find("i")->isInt());
  EXPECT_TRUE(r.value.find("d")->isDouble());
}

TEST_F(EchoFixture, ErrorCarriesCodeMessageAndDetails) {
  auto r = call("fail");
  ASSERT_TRUE(r.isError());
  EXPECT_EQ(r.errorCode, "E1");
  EXPECT_EQ(r.errorMessage, "kaputt");
  EXPECT_EQ(r.errorDetails, Value(7));
}

TEST_F(EchoFixture, UnknownMethodAndUnknownChannelAreNotImplemented) {
  EXPECT_TRUE(call("nope").isNotImplemented());
  MethodChannel nobody(&messenger, "kelo/nobody");
  auto task = [&]() -> QCoro::Task<MethodResponse> { co_return co_await nobody.invoke("x"); };
  EXPECT_TRUE(runTask(task()).isNotImplemented());
}

TEST_F(EchoFixture, ReplyIsNeverDeliveredInsideTheCall) {
  int replies = 0;
  // invokeMethod returns before the handler runs; the reply only arrives once waitUntil spins the
  // event loop.
  app.invokeMethod("echo", Value(1), [&](MethodResponse) { ++replies; });
  EXPECT_EQ(replies, 0) << "the handler must not even run before the event loop does";
  ASSERT_TRUE(waitUntil([&] { return replies == 1; }));
}

TEST_F(EchoFixture, ACallIsAnsweredExactlyOnce) {
  int replies = 0;
  MethodResponse last;
  app.invokeMethod("later", {}, [&](MethodResponse r) {
    ++replies;
    last = r;
  });
  ASSERT_TRUE(waitUntil([&] { return held.has_value(); }));
  // Only the first answer counts. The second success and the later error are ignored, and dropping
  // the answered result sends nothing more.
  held->success(Value(1));
  held->success(Value(2));
  held->error("late");
  held.reset();
  ASSERT_TRUE(waitUntil([&] { return replies >= 1; }));
  // One more event pass gives any stray second reply a chance to arrive before the count is
  // checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(replies, 1);
  EXPECT_EQ(last.value, Value(1));
}

TEST_F(EchoFixture, AHandlerThatDropsTheCallStillAnswers) {
  int replies = 0;
  MethodResponse last;
  app.invokeMethod("later", {}, [&](MethodResponse r) {
    ++replies;
    last = r;
  });
  ASSERT_TRUE(waitUntil([&] { return held.has_value(); }));
  // Destroying the last copy of an unanswered result makes the channel reply with a "no_reply"
  // error.
  held.reset();
  ASSERT_TRUE(waitUntil([&] { return replies == 1; }));
  EXPECT_TRUE(last.isError());
  EXPECT_EQ(last.errorCode, "no_reply");
}

TEST_F(EchoFixture, RemovedHandlerMeansNotImplemented) {
  host.setMethodCallHandler({});
  EXPECT_TRUE(call("echo", Value(1)).isNotImplemented());
}

// Twenty calls to an immediate echo handler, on one channel that both calls and handles, must
// reply in the order they were made.
TEST(MethodChannel, RepliesInCallOrderForImmediateHandlers) {
  Messenger messenger;
  MethodChannel ch(&messenger, "c");
  ch.setMethodCallHandler([](const MethodCall& call, MethodResult r) { r.success(call.arguments); });
  std::vector<std::int64_t> order;
  for (int i = 0; i < 20; ++i) ch.invokeMethod("m", Value(i), [&](MethodResponse r) { order.push_back(r.value.asInt()); });
  ASSERT_TRUE(waitUntil([&] { return order.size() == 20; }));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

}  // namespace
