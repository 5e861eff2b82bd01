// Pointer-move coalescing and the flush rule, on a clock the test moves.
#include "app/core/session/move_coalescer.h"

#include <gtest/gtest.h>

#include "tests/support/manual_clock.h"

namespace kelo {
namespace {

using namespace std::chrono_literals;

struct Sent {
  const char* channel;
  Json message;
};

// The coalescer gets two senders. The first, tagged "mv", is the one the window timer uses; the
// second, tagged "ctl", is the one flush uses. This lets each test tell which path sent a move.
struct Coalescing : ::testing::Test {
  test::ManualClock clock;
  std::vector<Sent> sent;
  MoveCoalescer moves{clock, [this](const Json& m) { sent.push_back({"mv", m}); },
                      [this](const Json& m) { sent.push_back({"ctl", m}); }};

  static Json mm(double x, double y) { return Json{{"t", "mm"}, {"x", x}, {"y", y}}; }
  // What the session's sendInput does: flush, then the message on "ctl".
  void input(const Json& m) {
    moves.flush();
    sent.push_back({"ctl", m});
  }
};

TEST_F(Coalescing, TwentyMovesInOneWindowSendTheLastOnce) {
  // Twenty moves arrive before any time passes. Only the last, (20/100, 20/200) = (0.2, 0.1),
  // leaves when the 8 ms window ends.
  for (int i = 1; i <= 20; ++i) moves.move(i / 100.0, i / 200.0);
  EXPECT_TRUE(sent.empty());
  clock.advance(7ms);
  EXPECT_TRUE(sent.empty()) << "the window is 8 ms";
  clock.advance(1ms);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_STREQ(sent[0].channel, "mv");
  EXPECT_EQ(sent[0].message, mm(0.2, 0.1));
  clock.advance(100ms);
  EXPECT_EQ(sent.size(), 1u) << "nothing waits, nothing more is sent";
}

TEST_F(Coalescing, TheWindowRunsFromTheFirstWaitingMove) {
  moves.move(0.1, 0.1);
  clock.advance(6ms);
  moves.move(0.2, 0.2);  // does not re-arm the timer
  clock.advance(2ms);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message, mm(0.2, 0.2));
  moves.move(0.3, 0.3);  // a new window begins
  clock.advance(7ms);
  EXPECT_EQ(sent.size(), 1u);
  clock.advance(1ms);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].message, mm(0.3, 0.3));
}

TEST_F(Coalescing, SteadyMovesLeaveOncePerWindow) {
  // One move each millisecond for 80 ms: a window opens at 0 and fires at 8 with the move from 7,
  // then the move at 8 opens the next, and so on, giving 80 / 8 = 10 sends.
  for (int ms = 0; ms < 80; ++ms) {
    moves.move(ms / 100.0, 0.5);
    clock.advance(1ms);
  }
  EXPECT_EQ(sent.size(), 10u);
  for (const auto& s : sent) EXPECT_STREQ(s.channel, "mv");
}

TEST_F(Coalescing, InputFlushesTheWaitingMoveOnControlFirst) {
  moves.move(0.4, 0.6);
  clock.advance(3ms);
  const Json down{{"t", "md"}, {"b", 0}};
  input(down);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_STREQ(sent[0].channel, "ctl");
  EXPECT_EQ(sent[0].message, mm(0.4, 0.6));
  EXPECT_STREQ(sent[1].channel, "ctl");
  EXPECT_EQ(sent[1].message, down);
  // flush also disarms the window timer, so the flushed move is not sent again on "mv".
  EXPECT_FALSE(moves.timerArmed());
  clock.advance(50ms);
  EXPECT_EQ(sent.size(), 2u) << "the timer sends nothing on \"mv\" afterwards";
}

TEST_F(Coalescing, InputWithoutAWaitingMoveSendsOnlyTheInput) {
  moves.move(0.1, 0.1);
  // After 8 ms the move has already gone out on "mv"; clearing sent leaves only what the input
  // adds.
  clock.advance(8ms);
  sent.clear();
  input(Json{{"t", "kd"}, {"k", 4}});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message, (Json{{"t", "kd"}, {"k", 4}}));
}

TEST_F(Coalescing, CancelForgetsTheWaitingMove) {
  moves.move(0.5, 0.5);
  moves.cancel();
  EXPECT_FALSE(moves.waiting());
  clock.advance(20ms);
  moves.flush();
  EXPECT_TRUE(sent.empty());
  // cancel releases the armed timer as well as the waiting move.
  EXPECT_EQ(clock.armedTimers(), 0);
}

}  // namespace
}  // namespace kelo
