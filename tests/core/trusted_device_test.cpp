/*
 * Checks how TrustedDevice turns to and from JSON, using the keys "h" (digest), "n" (name) and "a"
 * (time added). A round trip must give back an equal device, and stored times are read back as
 * local time whatever zone they were written in. A missing or unusable name or time falls back to
 * a default, while a value of the wrong type throws std::invalid_argument.
 */
#include "app/core/identity/trusted_device.h"

#include <gtest/gtest.h>

using namespace kelo;

namespace {

TEST(TrustedDevice, JsonKeepsKeysInOrderAndTimeWithoutZone) {
  const TrustedDevice d{"abc", "Ayşe", QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9, 120), Qt::LocalTime)};
  // Keys come out in the order h, n, a, and the time keeps milliseconds but has no "Z" or offset.
  EXPECT_EQ(toJsonText(d.toJson()), R"({"h":"abc","n":"Ayşe","a":"2026-03-01T14:05:09.120"})");
  EXPECT_EQ(TrustedDevice::fromJson(d.toJson()), d);
}

TEST(TrustedDevice, StoredTimesReadAsLocalTime) {
  const QDateTime local(QDate(2026, 3, 1), QTime(14, 5, 9, 120), Qt::LocalTime);
  struct Case {
    const char* text;
    QDateTime expected;
  } cases[] = {
      {"2026-03-01T14:05:09.120", local},
      {"2026-03-01T14:05:09", QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9), Qt::LocalTime)},
      {"2026-03-01T14:05:09.120Z", QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9, 120), Qt::UTC).toLocalTime()},
      {"2026-03-01T14:05:09.120+03:00",
       QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9, 120), Qt::OffsetFromUTC, 3 * 3600).toLocalTime()},
  };
  for (const auto& c : cases) {
    // A text with "Z" or an offset keeps its instant but is shifted onto the local clock, so the
    // result is local time either way.
    const QDateTime t = fromStoredDateTime(c.text);
    EXPECT_EQ(t, c.expected) << c.text;
    EXPECT_EQ(t.timeSpec(), Qt::LocalTime) << c.text;
  }
}

// An empty name stays empty, but a missing or null name becomes "?". A time that is empty,
// missing, null or invalid becomes the current time.
TEST(TrustedDevice, DefaultsForMissingNameAndUnparsableTime) {
  struct Case {
    const char* json;
    const char* name;
    bool now;
  } cases[] = {
      {R"({"h":"d","n":"x","a":"2026-03-01T14:05:09.120"})", "x", false},
      {R"({"h":"d"})", "?", true},
      {R"({"h":"d","n":null,"a":null})", "?", true},
      {R"({"h":"d","n":"","a":""})", "", true},
      {R"({"h":"d","n":"x","a":"not a date"})", "x", true},
      {R"({"h":"d","n":"x","a":"2026-13-45T99:00:00"})", "x", true},
  };
  for (const auto& c : cases) {
    // The one-millisecond margin on each side keeps a time taken at the edge of the call inside
    // the window.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    const TrustedDevice d = TrustedDevice::fromJson(*parseJson(c.json));
    const QDateTime after = QDateTime::currentDateTime().addMSecs(1);
    EXPECT_EQ(d.digest, "d") << c.json;
    EXPECT_EQ(d.name, c.name) << c.json;
    EXPECT_EQ(d.added >= before && d.added <= after, c.now) << c.json;
  }
}

TEST(TrustedDevice, WrongTypesAreErrors) {
  // A null name or time falls back to a default, but a number in its place throws, as does a
  // missing or non-string "h" or a top-level value that is not an object.
  const char* cases[] = {R"([])", R"("h")", R"({})", R"({"h":null})", R"({"h":1})", R"({"h":"d","n":1})",
                         R"({"h":"d","a":5})"};
  for (const char* c : cases) EXPECT_THROW(TrustedDevice::fromJson(*parseJson(c)), std::invalid_argument) << c;
}

}  // namespace
