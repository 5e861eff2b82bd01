/*
 * Tests ReconnectPolicy, which watches a page's session states and, through a callback, asks for a
 * new page, optionally carrying a restart deadline, after a timer on the session clock. Page wires
 * the policy to a ManualTimers clock for both its timers and its wall-clock now(), and records
 * every reconnection request with its deadline. Tests feed Session values through onSession,
 * advance the clock one millisecond short of and then onto the expected delay, and check what was
 * requested: the delay after a drop, after a restart announcement, or between retries until a
 * deadline.
 */
#include "app/ui/viewer/reconnect_policy.h"

#include <gtest/gtest.h>

#include "tests/ui/viewer/manual_timers.h"

namespace kelo {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Session = ReconnectPolicy::Session;

// On a page without a deadline, a connected session ending with kRefused or kClosed is not
// retried, while kLost or any other text, even an empty one, is.
const QString kRefused = QStringLiteral("Bağlantı isteği reddedildi");
const QString kClosed = QStringLiteral("Oturum kapatıldı");
const QString kLost = QStringLiteral("Bağlantı koptu");

// connectedSession sets only the first flag; ended sets the second flag, the restarting flag and
// the error text.
Session connectedSession() { return Session{true, false, false, std::nullopt}; }
Session ended(std::optional<QString> error, bool restarting = false) { return Session{false, true, restarting, error}; }

// One page's policy on a manual clock, recording the reconnections it asks for.
struct Page {
  // Shared with the test, which advances it; it must outlive the page.
  test::ManualTimers& clock;
  // Each deadline the policy passed to its reconnect callback, in order; nullopt means none.
  QList<std::optional<QDateTime>> reconnects;
  // Declared after reconnects, so the list exists before the policy's callback can append to it.
  ReconnectPolicy policy;

  // The policy gets the page's optional deadline, the recording callback, the clock's timers and
  // the clock's wall-clock time. The callback captures this, so a Page must stay where it was
  // built.
  Page(test::ManualTimers& c, std::optional<QDateTime> bootDeadline = std::nullopt)
      : clock(c),
        policy({bootDeadline, [this](std::optional<QDateTime> d) { reconnects.append(d); }, c.timers(),
                [&c] { return c.now(); }}) {}
};

TEST(ReconnectPolicy, AfterADropOrARefusal) {
  const struct {
    const char* what;
    bool wasConnected;
    std::optional<QString> error;
    bool reconnects;
  } cases[] = {
      {"connected, dropped", true, kLost, true},
      {"connected, any other error", true, QStringLiteral("Sinyal sunucusuna ulaşılamadı"), true},
      {"connected, empty error", true, QString(""), true},
      {"connected, hung up by the other side", true, kClosed, false},
      {"connected, refused", true, kRefused, false},
      {"connected, ended without error", true, std::nullopt, false},
      {"never connected, failed", false, kLost, false},
      {"never connected, refused", false, kRefused, false},
  };
  for (const auto& c : cases) {
    test::ManualTimers clock;
    Page page(clock);
    // A session only counts as connected once a connected state has been seen; without one, every
    // end is final.
    if (c.wasConnected) page.policy.onSession(connectedSession());
    EXPECT_EQ(page.policy.wasConnected(), c.wasConnected) << c.what;
    page.policy.onSession(ended(c.error));
    EXPECT_EQ(page.policy.reconnectScheduled(), c.reconnects) << c.what;
    // One millisecond short of kAfterDrop nothing is requested; at kAfterDrop exactly one request
    // without a deadline arrives.
    clock.advance(ReconnectPolicy::kAfterDrop - milliseconds(1));
    EXPECT_TRUE(page.reconnects.isEmpty()) << c.what;
    clock.advance(milliseconds(1));
    if (c.reconnects)
      EXPECT_EQ(page.reconnects, QList<std::optional<QDateTime>>({std::nullopt})) << c.what;
    else
      EXPECT_TRUE(page.reconnects.isEmpty()) << c.what;
    // A long wait afterwards adds no second request.
    clock.advance(seconds(600));
    EXPECT_LE(page.reconnects.size(), 1) << c.what;
  }
}

// Repeated ends, even one announcing a restart, leave a single request.
TEST(ReconnectPolicy, OneReconnectionPerPage) {
  test::ManualTimers clock;
  Page page(clock);
  page.policy.onSession(connectedSession());
  page.policy.onSession(ended(kLost));
  page.policy.onSession(ended(kLost));
  page.policy.onSession(ended(kLost, true));
  clock.advance(seconds(100));
  EXPECT_EQ(page.reconnects.size(), 1);
}

// awaitingRestart(true) is true on a page without a deadline. After an announced restart ends with
// kClosed, the deadline is 360 s from the end (here 5 s in), not from the page's start, and the
// request waits kAfterRestart.
TEST(ReconnectPolicy, AfterARestartAnnouncementWaitsThirtySecondsWithASixMinuteDeadline) {
  test::ManualTimers clock;
  Page page(clock);
  page.policy.onSession(connectedSession());
  EXPECT_TRUE(page.policy.awaitingRestart(true));
  clock.advance(seconds(5));
  const QDateTime end = clock.now();
  page.policy.onSession(ended(kClosed, true));
  ASSERT_TRUE(page.policy.reconnectScheduled());
  EXPECT_EQ(page.policy.scheduledDeadline(), end.addSecs(360));
  clock.advance(ReconnectPolicy::kAfterRestart - milliseconds(1));
  EXPECT_TRUE(page.reconnects.isEmpty());
  clock.advance(milliseconds(1));
  EXPECT_EQ(page.reconnects, QList<std::optional<QDateTime>>({end.addSecs(360)}));
}

// A refusal blocks retry even when the host announced a restart.
TEST(ReconnectPolicy, ARestartingHostStillRefusingIsNotRetried) {
  test::ManualTimers clock;
  Page page(clock);
  page.policy.onSession(connectedSession());
  page.policy.onSession(ended(kRefused, true));
  clock.advance(seconds(400));
  EXPECT_TRUE(page.reconnects.isEmpty());
}

// The pages that follow a restart: each failed attempt retries after 15 s with
// the same deadline until the deadline has passed.
TEST(ReconnectPolicy, PagesAfterARestartRetryEveryFifteenSecondsUntilTheDeadline) {
  test::ManualTimers clock;
  const QDateTime deadline = clock.now().addSecs(360);
  int pages = 0;
  std::optional<QDateTime> next = deadline;
  // Each round is one page built with the previous request's deadline; it fails 10 s in and, while
  // still before the deadline, asks again after kRetry with the same deadline.
  while (next) {
    Page page(clock, next);
    ++pages;
    EXPECT_TRUE(page.policy.awaitingRestart(false));
    clock.advance(seconds(10));  // the attempt fails after a while
    page.policy.onSession(ended(QStringLiteral("Bilgisayar çevrimdışı")));
    // The fifteenth page fails at 10 + 14 × 25 = 360 s, exactly the deadline: no retry is
    // scheduled and awaitingRestart turns false.
    if (!page.policy.reconnectScheduled()) {
      EXPECT_GE(clock.now(), deadline);
      EXPECT_FALSE(page.policy.awaitingRestart(false));
      break;
    }
    EXPECT_LT(clock.now(), deadline);
    clock.advance(ReconnectPolicy::kRetry);
    ASSERT_EQ(page.reconnects.size(), 1);
    EXPECT_EQ(page.reconnects[0], deadline);
    next = page.reconnects[0];
  }
  // 360 s in steps of 10 s + 15 s: attempts end at 10, 35, ..., 335, 360.
  EXPECT_EQ(pages, 15);
}

// The page's deadline is 120 s out. Before it, a failure or drop retries after 15 s and an
// announced restart after 30 s, both carrying the page's own deadline; a refusal never retries.
// Past it, the page acts like one without a deadline: only a drop after connecting reconnects,
// after kAfterDrop and with no deadline.
TEST(ReconnectPolicy, APageWithADeadline) {
  const struct {
    const char* what;
    bool connectedFirst;
    std::optional<QString> error;
    bool restarting;
    seconds after;   // when the session ends, counted from the page's start
    std::optional<seconds> delay;
    bool withDeadline;
  } cases[] = {
      {"fails before the deadline", false, QStringLiteral("Bilgisayar çevrimdışı"), false, seconds(20), seconds(15), true},
      {"fails without error text", false, std::nullopt, false, seconds(20), seconds(15), true},
      {"refused", false, kRefused, false, seconds(20), std::nullopt, false},
      {"announces another restart", true, kClosed, true, seconds(20), seconds(30), true},
      {"connected, then dropped before the deadline", true, kLost, false, seconds(20), seconds(15), true},
      {"fails after the deadline", false, QStringLiteral("Bilgisayar çevrimdışı"), false, seconds(121), std::nullopt,
       false},
      {"connected, dropped after the deadline", true, kLost, false, seconds(121), ReconnectPolicy::kAfterDrop, false},
      {"connected, closed after the deadline", true, kClosed, false, seconds(121), std::nullopt, false},
  };
  for (const auto& c : cases) {
    test::ManualTimers clock;
    const QDateTime deadline = clock.now().addSecs(120);
    Page page(clock, deadline);
    if (c.connectedFirst) page.policy.onSession(connectedSession());
    clock.advance(c.after);
    page.policy.onSession(ended(c.error, c.restarting));
    EXPECT_EQ(page.policy.reconnectScheduled(), c.delay.has_value()) << c.what;
    if (!c.delay) continue;
    clock.advance(*c.delay - milliseconds(1));
    EXPECT_TRUE(page.reconnects.isEmpty()) << c.what;
    clock.advance(milliseconds(1));
    ASSERT_EQ(page.reconnects.size(), 1) << c.what;
    EXPECT_EQ(page.reconnects[0], c.withDeadline ? std::optional(deadline) : std::nullopt) << c.what;
  }
}

// Sessions that have not ended, including a connected one with a restart announced, never schedule
// anything.
TEST(ReconnectPolicy, NothingHappensWhileTheSessionRuns) {
  test::ManualTimers clock;
  Page page(clock, clock.now().addSecs(360));
  page.policy.onSession(Session{false, false, false, std::nullopt});  // connecting
  page.policy.onSession(connectedSession());
  page.policy.onSession(Session{true, false, true, std::nullopt});  // restart announced, still connected
  clock.advance(seconds(600));
  EXPECT_FALSE(page.policy.reconnectScheduled());
  EXPECT_TRUE(page.reconnects.isEmpty());
}

// Destroying the page cancels its armed timer, so advancing afterwards cannot call back into the
// gone page.
TEST(ReconnectPolicy, AGonePageNeverReconnects) {
  test::ManualTimers clock;
  {
    Page page(clock);
    page.policy.onSession(connectedSession());
    page.policy.onSession(ended(kLost));
    EXPECT_EQ(clock.activeTimers(), 1);
  }
  EXPECT_EQ(clock.activeTimers(), 0);
  clock.advance(seconds(10));
}

// Without a deadline awaitingRestart returns its argument; with one it is true until the clock
// reaches the deadline, false at exactly 60 s, and a true argument still gives true.
TEST(ReconnectPolicy, AwaitingRestartFollowsTheAnnouncementAndTheDeadline) {
  test::ManualTimers clock;
  Page plain(clock);
  EXPECT_FALSE(plain.policy.awaitingRestart(false));
  EXPECT_TRUE(plain.policy.awaitingRestart(true));
  Page restarted(clock, clock.now().addSecs(60));
  EXPECT_TRUE(restarted.policy.awaitingRestart(false));
  clock.advance(seconds(60));
  EXPECT_FALSE(restarted.policy.awaitingRestart(false));
  EXPECT_TRUE(restarted.policy.awaitingRestart(true));
}

}  // namespace
}  // namespace kelo
