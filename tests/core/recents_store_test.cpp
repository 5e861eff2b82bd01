// RecentsStore over an in-memory storage whose reads and writes suspend like a
// real asynchronous store, and once over the application's settings file.

#include <map>

#include <QSettings>

#include "base/prefs.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/core/recents/recents_store.h"
#include "tests/support/qt_printers.h"
#include "tests/support/qt_test_main.h"

namespace kelo {
namespace {

using test::runTask;

// Text entries in memory; every call first yields to the event loop.
class MemoryStorage : public RecentsStore::Storage {
 public:
  // The zero-length sleep suspends each call once, so overlapping RecentsStore operations
  // interleave as they would over real storage. A read failure is thrown after that suspension.
  QCoro::Task<std::optional<QString>> read(QString key) override {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (failReads) throw std::runtime_error("read failed");
    const auto it = entries.find(key);
    if (it == entries.end()) co_return std::nullopt;
    // As a value of the result type: QCoro 0.8 moves from an lvalue of another type.
    co_return std::optional<QString>(it->second);
  }

  // writes counts only writes that succeeded; a failing write throws before the entry changes.
  QCoro::Task<> write(QString key, QString text) override {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (failWrites) throw std::runtime_error("write failed");
    entries[key] = text;
    ++writes;
  }

  std::map<QString, QString> entries;
  bool failReads = false;
  bool failWrites = false;
  int writes = 0;
};

// Read once, so every entry() time is measured back from the same moment.
const QDateTime kNow = QDateTime::currentDateTime();

// The name is "Bilgisayar " followed by the id, and lastUsed lies minutesAgo minutes before kNow.
RecentSession entry(const QString& id, int minutesAgo, bool favorite = false, QStringList macs = {}) {
  // Whole milliseconds, as the stored form keeps them.
  return RecentSession{id, QStringLiteral("Bilgisayar ") + id, kNow.addSecs(-60 * minutesAgo), favorite, std::move(macs)};
}

QStringList ids(const QList<RecentSession>& list) {
  QStringList out;
  for (const auto& e : list) out.append(e.id);
  return out;
}

class RecentsStoreTest : public ::testing::Test {
 protected:
  // Every test here goes through the in-memory storage. TearDown sets it back to nullptr so the
  // default storage is used afterwards.
  void SetUp() override { RecentsStore::setStorage(storage); }
  void TearDown() override { RecentsStore::setStorage(nullptr); }

  // Writes the JSON array straight into the map without going through RecentsStore, so writes
  // stays 0.
  void store(const QList<RecentSession>& list) {
    Json array = Json::array();
    for (const auto& e : list) array.push_back(e.toJson());
    storage->entries[RecentsStore::kKey] = qstr(toJsonText(array));
  }
  void storeText(const QString& text) { storage->entries[RecentsStore::kKey] = text; }
  QString storedText() const { return storage->entries.at(RecentsStore::kKey); }
  // Parses the raw stored text, so tests check the order in which entries were saved, not the
  // order load() sorts them into.
  Json stored() const { return *parseJson(sstr(storedText())); }
  QStringList storedIds() const {
    QStringList out;
    for (const Json& e : stored()) out.append(qstr(e["id"].get<std::string>()));
    return out;
  }
  QList<RecentSession> load() { return runTask(RecentsStore::load()); }

  std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
};

// ---- the JSON form of one entry ----

struct FromJsonCase {
  const char* what;
  const char* json;
  QString name;
  bool favorite;
  QStringList macs;
  std::optional<QDateTime> lastUsed;  // nullopt: the time of reading
};

class RecentSessionFromJsonTest : public ::testing::TestWithParam<FromJsonCase> {};

TEST_P(RecentSessionFromJsonTest, ReadsWithDefaults) {
  const auto& c = GetParam();
  // before and after bracket the call, so a missing or unreadable lastUsed must come out as the
  // time of reading.
  const QDateTime before = QDateTime::currentDateTime();
  const RecentSession e = RecentSession::fromJson(*parseJson(c.json));
  const QDateTime after = QDateTime::currentDateTime();
  EXPECT_EQ(e.id, QStringLiteral("123456789"));
  EXPECT_EQ(e.name, c.name);
  EXPECT_EQ(e.favorite, c.favorite);
  EXPECT_EQ(e.macs, c.macs);
  if (c.lastUsed) {
    EXPECT_EQ(e.lastUsed, *c.lastUsed);
  } else {
    EXPECT_TRUE(e.lastUsed >= before && e.lastUsed <= after) << qPrintable(e.lastUsed.toString(Qt::ISODateWithMs));
  }
}

// Local time with milliseconds. It matches the "complete" case's text, and also the six-digit
// fraction "30.456000".
const QDateTime kMarch = QDateTime(QDate(2026, 3, 1), QTime(10, 20, 30, 456));

INSTANTIATE_TEST_SUITE_P(
    Entries, RecentSessionFromJsonTest,
    ::testing::Values(
        FromJsonCase{"complete",
                     R"({"id":"123456789","name":"Ofis","lastUsed":"2026-03-01T10:20:30.456","favorite":true,"macs":["aa:bb:cc:dd:ee:ff"]})",
                     "Ofis", true, {"aa:bb:cc:dd:ee:ff"}, kMarch},
        FromJsonCase{"only the id", R"({"id":"123456789"})", "123456789", false, {}, std::nullopt},
        FromJsonCase{"nulls", R"({"id":"123456789","name":null,"lastUsed":null,"favorite":null,"macs":null})", "123456789", false, {},
                     std::nullopt},
        FromJsonCase{"time that does not parse", R"({"id":"123456789","name":"Ev","lastUsed":"dün"})", "Ev", false, {}, std::nullopt},
        FromJsonCase{"empty time", R"({"id":"123456789","name":"Ev","lastUsed":""})", "Ev", false, {}, std::nullopt},
        FromJsonCase{"time in microseconds", R"({"id":"123456789","name":"Ev","lastUsed":"2026-03-01T10:20:30.456000"})", "Ev", false, {},
                     kMarch},
        FromJsonCase{"macs of other types", R"({"id":"123456789","name":"Ev","macs":["aa:bb",5,1.5,true,null]})", "Ev", false,
                     {"aa:bb", "5", "1.5", "true", "null"}, std::nullopt}),
    [](const auto& info) {
      // Test names may hold only letters, digits and '_', so "only the id" becomes "only_the_id".
      std::string name;
      for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

class RecentSessionBadJsonTest : public ::testing::TestWithParam<const char*> {};

// Each value is missing the id, has a null or non-string id, has a field of the wrong type, or is
// not an object at all.
TEST_P(RecentSessionBadJsonTest, WrongTypeIsAnError) {
  EXPECT_THROW(RecentSession::fromJson(*parseJson(GetParam())), RecentsFormatError);
}

INSTANTIATE_TEST_SUITE_P(Entries, RecentSessionBadJsonTest,
                         ::testing::Values(R"({"name":"Ev"})", R"({"id":null})", R"({"id":123456789})", R"({"id":"1","name":5})",
                                           R"({"id":"1","lastUsed":1700000000})", R"({"id":"1","favorite":"true"})",
                                           R"({"id":"1","favorite":1})", R"({"id":"1","macs":"aa:bb"})", R"({"id":"1","macs":{}})",
                                           R"(["123456789"])"));

TEST(RecentSessionTest, WritesItsKeysInOrderWithLocalMilliseconds) {
  const RecentSession e{"123456789", "Ofis", kMarch, true, {"aa:bb:cc:dd:ee:ff"}};
  const Json json = e.toJson();
  // Keys come in a fixed order and the time is local with milliseconds. An empty macs list is
  // still written, as [].
  EXPECT_EQ(toJsonText(json),
            R"({"id":"123456789","name":"Ofis","lastUsed":"2026-03-01T10:20:30.456","favorite":true,"macs":["aa:bb:cc:dd:ee:ff"]})");
  EXPECT_EQ(RecentSession::fromJson(json), e);
  const RecentSession empty{"1", "1", kMarch, false, {}};
  EXPECT_EQ(empty.toJson()["macs"], Json::array());
}

// ---- loading ----

TEST_F(RecentsStoreTest, NothingStoredLoadsEmpty) { EXPECT_TRUE(load().isEmpty()); }

TEST_F(RecentsStoreTest, LoadsFavouritesFirstThenNewestFirst) {
  store({entry("1", 5), entry("2", 60 * 24 * 365, true), entry("3", 1), entry("4", 10, true), entry("5", 3)});
  // Favourites come first, newest first: "4" (10 minutes) before "2" (a year). The rest follow
  // newest first: "3" (1), "5" (3), "1" (5).
  EXPECT_EQ(ids(load()), (QStringList{"4", "2", "3", "5", "1"}));
}

class RecentsCorruptTest : public RecentsStoreTest, public ::testing::WithParamInterface<const char*> {};

// A corrupt stored value makes load and each change throw RecentsFormatError. The text is left as
// it was, and no write happens.
TEST_P(RecentsCorruptTest, EveryOperationFailsAndNothingIsRepaired) {
  storeText(QString::fromUtf8(GetParam()));
  EXPECT_THROW(load(), RecentsFormatError);
  EXPECT_THROW(runTask(RecentsStore::touch("123456789", "Ofis")), RecentsFormatError);
  EXPECT_THROW(runTask(RecentsStore::remove("1")), RecentsFormatError);
  EXPECT_THROW(runTask(RecentsStore::toggleFavorite("1")), RecentsFormatError);
  EXPECT_EQ(storedText(), QString::fromUtf8(GetParam()));
  EXPECT_EQ(storage->writes, 0);
}

INSTANTIATE_TEST_SUITE_P(StoredValues, RecentsCorruptTest,
                         ::testing::Values("", "not json", "[{\"id\":\"1\"}", "null", "{}", "\"[]\"", "[1]", "[[]]", "[null]",
                                           R"([{"id":"1"},{"id":2}])", R"([{"id":"1","name":false}])", R"([{"id":"1","lastUsed":0}])",
                                           R"([{"id":"1","favorite":"no"}])", R"([{"id":"1","macs":"aa:bb"}])"));

// ---- recording a use ----

TEST_F(RecentsStoreTest, FirstUseOfAnEmptyStore) {
  const QDateTime before = QDateTime::currentDateTime();
  runTask(RecentsStore::touch("123456789", "123 456 789"));
  const auto list = load();
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].id, "123456789");
  EXPECT_EQ(list[0].name, "123 456 789");
  EXPECT_FALSE(list[0].favorite);
  EXPECT_TRUE(list[0].macs.isEmpty());
  EXPECT_GE(list[0].lastUsed, before.addMSecs(-1));  // stored to the millisecond
  EXPECT_LE(list[0].lastUsed, QDateTime::currentDateTime());
}

TEST_F(RecentsStoreTest, NewHostGoesAfterTheFavourites) {
  store({entry("f1", 100, true), entry("f2", 200, true), entry("n1", 1), entry("n2", 2)});
  runTask(RecentsStore::touch("new", "Yeni", QStringList{"aa:bb:cc:dd:ee:ff"}));
  // The new entry goes right after the last favourite in the stored order, ahead of the older
  // non-favourites.
  EXPECT_EQ(storedIds(), (QStringList{"f1", "f2", "new", "n1", "n2"}));
  EXPECT_EQ(stored()[2]["macs"], Json::array({"aa:bb:cc:dd:ee:ff"}));
}

TEST_F(RecentsStoreTest, FullStoreDropsTheLeastRecentlyUsed) {
  QList<RecentSession> list;
  // Entry i is i+1 minutes old, so the last one is the least recently used. The checks below, like
  // the later save test, assume kMaxEntries is 50.
  for (int i = 0; i < RecentsStore::kMaxEntries; ++i) list.append(entry(QString::number(i), i + 1));
  store(list);
  runTask(RecentsStore::touch("new", "Yeni"));
  const QStringList after = storedIds();
  EXPECT_EQ(after.size(), RecentsStore::kMaxEntries);
  EXPECT_EQ(after.first(), "new");
  EXPECT_FALSE(after.contains("49")) << "the oldest entry falls out";
  EXPECT_TRUE(after.contains("48"));
}

TEST_F(RecentsStoreTest, StoreFullOfFavouritesKeepsThemAll) {
  QList<RecentSession> list;
  for (int i = 0; i < RecentsStore::kMaxEntries; ++i) list.append(entry(QString::number(i), i + 1, true));
  store(list);
  const QString before = storedText();
  // Every entry is a favourite, so none may be dropped and the new host is not added at all.
  runTask(RecentsStore::touch("new", "Yeni"));
  EXPECT_EQ(storedText(), before);
}

struct KnownHostCase {
  const char* what;
  bool favorite;
  std::optional<QStringList> macs;
  QStringList expectedMacs;
};

class RecentsTouchKnownTest : public RecentsStoreTest, public ::testing::WithParamInterface<KnownHostCase> {};

TEST_P(RecentsTouchKnownTest, TakesNameAndTimeKeepsTheFlag) {
  const auto& c = GetParam();
  // "x" is stored last and is the oldest; touching it moves it to the front.
  store({entry("a", 1, c.favorite), entry("b", 2, c.favorite), entry("x", 30, c.favorite, {"11:22:33:44:55:66"})});
  const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
  // The name and time are replaced and the favourite flag is kept. As the cases show, the stored
  // macs are replaced only by a non-empty list.
  runTask(RecentsStore::touch("x", "Ofis", c.macs));
  const auto list = load();
  ASSERT_EQ(ids(list), (QStringList{"x", "a", "b"}));
  EXPECT_EQ(list[0].name, "Ofis");
  EXPECT_EQ(list[0].favorite, c.favorite);
  EXPECT_EQ(list[0].macs, c.expectedMacs);
  EXPECT_GE(list[0].lastUsed, before);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, RecentsTouchKnownTest,
    ::testing::Values(KnownHostCase{"no macs", false, std::nullopt, {"11:22:33:44:55:66"}},
                      KnownHostCase{"empty macs", false, QStringList{}, {"11:22:33:44:55:66"}},
                      KnownHostCase{"new macs", false, QStringList{"aa:bb:cc:dd:ee:ff", "aa:bb:cc:dd:ee:00"},
                                    {"aa:bb:cc:dd:ee:ff", "aa:bb:cc:dd:ee:00"}},
                      KnownHostCase{"favourite", true, QStringList{"aa:bb:cc:dd:ee:ff"}, {"aa:bb:cc:dd:ee:ff"}}),
    [](const auto& info) {
      std::string name;
      for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// ---- favourites, removal, saving ----

TEST_F(RecentsStoreTest, ToggleFavoriteTwiceRestoresTheFlag) {
  store({entry("a", 1), entry("b", 2)});
  const auto before = load();
  runTask(RecentsStore::toggleFavorite("b"));
  const auto toggled = load();
  EXPECT_EQ(ids(toggled), (QStringList{"b", "a"}));
  EXPECT_TRUE(toggled[0].favorite);
  runTask(RecentsStore::toggleFavorite("b"));
  // Toggling does not change lastUsed, so toggling twice gives a list equal to the one before.
  EXPECT_EQ(load(), before);
}

TEST_F(RecentsStoreTest, DuplicateIdsAreToggledAndRemovedTogether) {
  store({entry("a", 1), entry("b", 2), entry("a", 3, true)});
  // Each entry with the id is flipped: the first "a" becomes a favourite and the third stops being
  // one. load() then puts the favourite "a" first, followed by "b" (2 minutes) and "a" (3
  // minutes).
  runTask(RecentsStore::toggleFavorite("a"));
  const auto list = load();
  ASSERT_EQ(ids(list), (QStringList{"a", "b", "a"}));
  EXPECT_TRUE(list[0].favorite);
  EXPECT_FALSE(list[2].favorite);
  runTask(RecentsStore::remove("a"));
  EXPECT_EQ(storedIds(), QStringList{"b"});
}

TEST_F(RecentsStoreTest, RemovingAnUnknownIdStoresTheListUnchanged) {
  store({entry("a", 1, true), entry("b", 2)});
  const QString before = storedText();
  runTask(RecentsStore::remove("zzz"));
  EXPECT_EQ(storedText(), before);
  // The unchanged list is still written once.
  EXPECT_EQ(storage->writes, 1);
}

TEST_F(RecentsStoreTest, SaveKeepsListOrderAndTheFirstFifty) {
  QList<RecentSession> list;
  // Entry i is 60-i minutes old. save() keeps the given order without sorting and keeps only the
  // first kMaxEntries, "0" through "49".
  for (int i = 0; i < 60; ++i) list.append(entry(QString::number(i), 60 - i));  // oldest first
  runTask(RecentsStore::save(list));
  const QStringList after = storedIds();
  ASSERT_EQ(after.size(), RecentsStore::kMaxEntries);
  EXPECT_EQ(after.first(), "0");
  EXPECT_EQ(after.last(), "49");
}

// ---- failures and overlapping calls ----

TEST_F(RecentsStoreTest, StorageFailuresReachTheCaller) {
  storage->failReads = true;
  EXPECT_THROW(load(), std::runtime_error);
  // touch reads before it writes, so a failing read fails it too.
  EXPECT_THROW(runTask(RecentsStore::touch("1", "1")), std::runtime_error);
  storage->failReads = false;
  storage->failWrites = true;
  EXPECT_THROW(runTask(RecentsStore::touch("1", "1")), std::runtime_error);
  EXPECT_THROW(runTask(RecentsStore::save({entry("1", 1)})), std::runtime_error);
  storage->failWrites = false;
  // This touch succeeds after the failures, so a failed operation has left nothing that blocks
  // later ones.
  runTask(RecentsStore::touch("1", "1"));
  EXPECT_EQ(storedIds(), QStringList{"1"}) << "a failed operation does not hold up the next";
}

TEST_F(RecentsStoreTest, OverlappingOperationsKeepEachOthersChanges) {
  store({entry("old", 10)});
  // Started together, as the viewer page may: none waits for the others.
  auto first = RecentsStore::touch("a", "A");
  auto second = RecentsStore::touch("b", "B");
  auto third = RecentsStore::toggleFavorite("a");
  auto fourth = RecentsStore::touch("a", "A ofis", QStringList{"aa:bb:cc:dd:ee:ff"});
  auto fifth = RecentsStore::remove("old");
  // Running two of the tasks lets all five finish. The expected list, and the 5 writes, match
  // applying the five operations one after another in the order they were started.
  runTask(std::move(fifth));
  runTask(std::move(first));
  const auto list = load();
  ASSERT_EQ(ids(list), (QStringList{"a", "b"}));
  EXPECT_TRUE(list[0].favorite);
  EXPECT_EQ(list[0].name, "A ofis");
  EXPECT_EQ(list[0].macs, QStringList{"aa:bb:cc:dd:ee:ff"});
  EXPECT_EQ(storage->writes, 5);
}

TEST(RecentsSettingsTest, DefaultStorageIsTheApplicationsKeyValueStore) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Points the preferences at a temporary file. setStorage(nullptr) then selects the default
  // storage, and the last line resets the file so later tests are unaffected.
  Prefs::useFile(dir.filePath(QStringLiteral("prefs.ini")));
  RecentsStore::setStorage(nullptr);
  runTask(RecentsStore::touch("123456789", "Ofis"));
  runTask(RecentsStore::toggleFavorite("123456789"));
  // Reads the raw text through Prefs, not through RecentsStore, to see what was actually written
  // under kKey.
  Prefs* prefs = runTask(Prefs::instance());
  const auto text = prefs->getString(RecentsStore::kKey);
  ASSERT_TRUE(text);
  const auto json = parseJson(sstr(*text));
  ASSERT_TRUE(json && json->is_array() && json->size() == 1) << qPrintable(*text);
  EXPECT_EQ((*json)[0]["name"], "Ofis");
  EXPECT_EQ((*json)[0]["favorite"], true);
  EXPECT_EQ(runTask(RecentsStore::load()).size(), 1);
  Prefs::useFile(QString());
}

}  // namespace
}  // namespace kelo
