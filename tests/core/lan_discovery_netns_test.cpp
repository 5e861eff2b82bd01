// Several copies of the discovery, each a process in a network namespace of its
// own, on a bridge that the test makes: real broadcasts, and none of them leaves
// those namespaces.

#include <QNetworkInterface>
#include <QProcess>
#include <gtest/gtest.h>

#include "base/json.h"
#include "tests/support/netns_lan.h"
#include "tests/support/qt_test_main.h"

namespace kelo {
namespace {

using test::waitUntil;

// One lan_node process inside a member namespace, driven over its stdin.
class LanNode {
 public:
  LanNode(const test::NetnsLan& net, int member) {
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(test::systemProgram(QStringLiteral("ip")), {QStringLiteral("netns"), QStringLiteral("exec"), net.member(member), QStringLiteral(LAN_NODE_PATH)});
    started_ = process_.waitForStarted(10000);
  }

  ~LanNode() {
    process_.closeWriteChannel();  // the node ends when its stdin closes
    if (!process_.waitForFinished(10000)) process_.kill();
    process_.waitForFinished(2000);
  }

  LanNode(const LanNode&) = delete;
  LanNode& operator=(const LanNode&) = delete;

  // Runs one command and returns the node's reply (with its table, whether it
  // listens and how many timers run); an empty object when it does not answer.
  Json call(const QString& line) {
    if (!started_) return Json::object();
    const auto before = replies_.size();
    process_.write((line + QLatin1Char('\n')).toUtf8());
    if (!waitUntil([&] { return replies_.size() > before || process_.state() == QProcess::NotRunning; })) return Json::object();
    return replies_.size() > before ? replies_.back() : Json::object();
  }

  // Starts listening and announcing with the given ID and name, the first tick at
  // once rather than 2 s later.
  void start(const QString& id, const QString& name, bool tickNow = true) {
    call(QStringLiteral("listen"));
    call(QStringLiteral("id ") + id);
    call(QStringLiteral("announce ") + name);
    if (tickNow) call(QStringLiteral("tick"));
  }

  Json peers() { return call(QStringLiteral("peers"))["peers"]; }

  // The table as of the last changed(), and how many changed() there were.
  std::map<std::string, std::string> table() const { return names(table_); }

  // ID to name of a node's peer list.
  static std::map<std::string, std::string> names(const Json& peers) {
    std::map<std::string, std::string> map;
    for (const Json& peer : peers) map[peer["id"].get<std::string>()] = peer["name"].get<std::string>();
    return map;
  }
  int changes() const { return changes_; }

 private:
  void readLines() {
    buffer_ += process_.readAllStandardOutput();
    for (qsizetype end; (end = buffer_.indexOf('\n')) >= 0;) {
      auto line = parseJson(buffer_.left(end).toStdString());
      buffer_.remove(0, end + 1);
      if (!line) continue;
      if (line->contains("event")) {
        ++changes_;
        table_ = (*line)["peers"];
      } else {
        replies_.push_back(std::move(*line));
      }
    }
  }

  QProcess process_;
  bool started_ = false;
  QByteArray buffer_;
  std::vector<Json> replies_;
  Json table_ = Json::array();
  int changes_ = 0;
};

bool allAgesZero(const Json& peers, size_t count) {
  if (peers.size() != count) return false;
  for (const Json& peer : peers)
    if (peer["age"] != 0) return false;
  return true;
}

class LanNetnsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { net = new test::NetnsLan(3); }
  static void TearDownTestSuite() {
    delete net;
    net = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(net->error().isEmpty()) << qPrintable(net->error());
    // The program's own namespace holds nothing but loopback: the member
    // namespaces have no way into it, nor beyond it.
    QStringList own;
    for (const auto& interface : QNetworkInterface::allInterfaces()) own.append(interface.name());
    ASSERT_EQ(own, QStringList{QStringLiteral("lo")});
  }

  static test::NetnsLan* net;
};

test::NetnsLan* LanNetnsTest::net = nullptr;

TEST_F(LanNetnsTest, ThreeCopiesFindEachOtherByTheirOwnTimers) {
  LanNode a(*net, 0), b(*net, 1), c(*net, 2);
  // No manual tick: the first announcement comes from the 2 s timer.
  a.start(QStringLiteral("111111111"), QStringLiteral("Ofis"), false);
  b.start(QStringLiteral("222222222"), QStringLiteral("Ayşe'nin Mac'i"), false);
  c.start(QStringLiteral("333333333"), QStringLiteral("Depo"), false);
  const std::map<std::string, std::string> everyone{{"111111111", "Ofis"}, {"222222222", "Ayşe'nin Mac'i"}, {"333333333", "Depo"}};
  for (LanNode* node : {&a, &b, &c}) {
    ASSERT_TRUE(waitUntil([&] { return node->table() == everyone; })) << kelo::toJsonText(node->peers());
  }

  // Refreshed announcements and a new name change the table but notify no one.
  b.call(QStringLiteral("announce Ayşe"));
  EXPECT_EQ(b.call(QStringLiteral("peers"))["timers"], 2) << "one announce timer and the prune timer";
  for (LanNode* node : {&a, &b, &c}) node->call(QStringLiteral("advance 1000"));
  for (LanNode* node : {&a, &b, &c}) node->call(QStringLiteral("tick"));
  for (LanNode* node : {&a, &b, &c}) {
    ASSERT_TRUE(waitUntil([&] { return allAgesZero(node->peers(), 3); }));
    EXPECT_EQ(LanNode::names(node->peers()).at("222222222"), "Ayşe");
    EXPECT_EQ(node->changes(), 3);
  }
}

TEST_F(LanNetnsTest, SilentPeerIsPrunedOnce) {
  LanNode a(*net, 0), b(*net, 1);
  a.start(QStringLiteral("111111111"), QStringLiteral("Ofis"));
  b.start(QStringLiteral("222222222"), QStringLiteral("Ev"));
  ASSERT_TRUE(waitUntil([&] { return a.table().size() == 2; }));
  b.call(QStringLiteral("dispose"));

  // a keeps announcing itself; b stays silent from now on.
  a.call(QStringLiteral("advance 8000"));
  a.call(QStringLiteral("tick"));
  ASSERT_TRUE(waitUntil([&] { return a.peers()[0]["age"] == 0; }));
  a.call(QStringLiteral("prune"));
  EXPECT_EQ(a.table().size(), 2u) << "exactly 8 s of silence is not yet too long";
  EXPECT_EQ(a.changes(), 2);

  a.call(QStringLiteral("advance 1"));
  a.call(QStringLiteral("prune"));
  a.call(QStringLiteral("prune"));
  EXPECT_EQ(a.table(), (std::map<std::string, std::string>{{"111111111", "Ofis"}}));
  EXPECT_EQ(a.changes(), 3);
}

TEST_F(LanNetnsTest, NothingIsSentWhileTheIdIsEmpty) {
  LanNode a(*net, 0), b(*net, 1);
  a.start(QStringLiteral("111111111"), QStringLiteral("Ofis"));
  ASSERT_TRUE(waitUntil([&] { return a.table().size() == 1; }));
  const qint64 sentBefore = net->sentPackets(1);
  ASSERT_GE(sentBefore, 0);

  b.call(QStringLiteral("announce Ev"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(b.call(QStringLiteral("tick"))["listening"], false);
  EXPECT_EQ(net->sentPackets(1), sentBefore);

  b.call(QStringLiteral("id 222222222"));
  EXPECT_EQ(b.call(QStringLiteral("tick"))["listening"], true);
  ASSERT_TRUE(waitUntil([&] { return a.table().size() == 2; }));
  EXPECT_GT(net->sentPackets(1), sentBefore);
  EXPECT_EQ(b.call(QStringLiteral("dispose"))["timers"], 0);
}

TEST_F(LanNetnsTest, ListenerDropsStrayDatagramsAndKeepsWorking) {
  LanNode a(*net, 0), b(*net, 1);
  a.call(QStringLiteral("listen"));
  const QList<QByteArray> strays{
      R"({"app":"other","id":"444444444","name":"x"})",
      QByteArray(R"({"app":"kelo","id":"444444444","name":")") + "\xfe\xff" + "\"}",
      "not json at all",
      R"({"app":"kelo","id":444444444})",
      R"({"app":"kelo","id":"444444444","name":false})",
      R"(["kelo","444444444"])",
  };
  for (const QByteArray& stray : strays) EXPECT_GT(b.call(QStringLiteral("send ") + QString::fromLatin1(stray.toHex()))["sent"], 0);
  b.call(QStringLiteral("send ") + QString::fromLatin1(QByteArray(R"({"app":"kelo","id":"555555555"})").toHex()));
  ASSERT_TRUE(waitUntil([&] { return a.table().size() == 1; }));
  EXPECT_EQ(a.table(), (std::map<std::string, std::string>{{"555555555", "555555555"}}));
  EXPECT_EQ(a.changes(), 1);
}

}  // namespace
}  // namespace kelo
