// Waiting for one of several signals, the object's end or a time limit.
#include <memory>

#include <QObject>
#include <gtest/gtest.h>

#include "base/signal_or_gone.h"
#include "tests/support/event_loop.h"

namespace kelo {
namespace {

// Two signals, one without an argument and one with an int, so one wait spans signals of different
// signatures.
class Source : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void first();
  void second(int value);
};

// A detached wait that records when it resumed.
QCoro::Task<> waitFor(Source* source, bool* resumed, std::optional<std::chrono::milliseconds> limit = {}) {
  // Resumes on first, on second, on the source's destruction, or after the optional limit,
  // whichever comes first.
  auto wait = SignalOrGone(source, &Source::first, &Source::second);
  if (limit) wait.orAfter(*limit);
  co_await wait;
  *resumed = true;
}

TEST(SignalOrGone, ResumesOnWhicheverComesFirst) {
  enum class Cause { first, second, destroyed };
  for (Cause cause : {Cause::first, Cause::second, Cause::destroyed}) {
    auto source = std::make_unique<Source>();
    bool resumed = false;
    // spawn runs the task detached; it suspends at co_await, so resumed is still false here.
    spawn(waitFor(source.get(), &resumed), QStringLiteral("wait"));
    EXPECT_FALSE(resumed);
    if (cause == Cause::first) Q_EMIT source->first();
    if (cause == Cause::second) Q_EMIT source->second(7);
    if (cause == Cause::destroyed) source.reset();
    EXPECT_FALSE(resumed) << "resumes on a later turn, not inside the emission";
    EXPECT_TRUE(test::waitUntil([&] { return resumed; })) << int(cause);
    // A later signal of the same object resumes nothing twice.
    if (source) Q_EMIT source->second(8);
  }
}

TEST(SignalOrGone, ATimeLimitResumesWithoutASignal) {
  Source source;
  bool resumed = false;
  // A 1 ms limit and no emission: only the time limit can resume the task.
  spawn(waitFor(&source, &resumed, std::chrono::milliseconds(1)), QStringLiteral("wait"));
  EXPECT_TRUE(test::waitUntil([&] { return resumed; }));
}

TEST(SignalOrGone, AnObjectAlreadyGoneDoesNotWait) {
  QPointer<Source> gone;
  {
    Source source;
    gone = &source;
  }
  bool resumed = false;
  auto wait = [&]() -> QCoro::Task<> {
    // gone is null by now, since QPointer clears itself when the Source is destroyed at the end of
    // the block.
    co_await SignalOrGone(gone.data(), &Source::first);
    resumed = true;
  };
  spawn(wait(), QStringLiteral("wait"));
  // Checked straight after spawn with no waitUntil: with no object to watch, co_await does not
  // suspend, and the task finishes inside spawn.
  EXPECT_TRUE(resumed);
}

}  // namespace
}  // namespace kelo

#include "signal_or_gone_test.moc"
