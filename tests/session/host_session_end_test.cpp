// The end of a host's peer session: from the moment it ends, nothing the
// viewer still sends is served (no input, not even in a file-only session; no
// clipboard part or file carried into the next session), and the keys the
// viewer held are let go after its last input, never before.
#include <QDir>
#include <QDirIterator>
#include <QTimer>

#include "app/core/session/host_session.h"
#include "app/core/system/system_tools.h"
#include "base/async.h"
#include "tests/session/host_fixture.h"

namespace kelo::test {
namespace {

// The viewer sends a message on every turn of the event loop while this
// lives, so that some arrive at each step of the host's release, whatever it
// awaits.
class ViewerFlood {
 public:
  ViewerFlood(std::shared_ptr<FakeDataChannel> channel, std::function<QString(int)> text)
      : channel_(std::move(channel)), text_(std::move(text)) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (channel_->sendText(text_(sent_))) ++sent_;
    });
    timer_.start();
  }
  int sent() const { return sent_; }

 private:
  std::shared_ptr<FakeDataChannel> channel_;
  std::function<QString(int)> text_;
  QTimer timer_;
  int sent_ = 0;
};

// How a session ends.
enum class Ending { hostUser, viewerLeft, connectionFailed };

struct EndCase {
  const char* name;
  Ending ending;
};

const EndCase kEndings[] = {
    {"the host's user ends it", Ending::hostUser},
    {"the viewer hangs up", Ending::viewerLeft},
    {"the connection fails", Ending::connectionFailed},
};

class HostSessionEndTest : public HostSessionTest {
 protected:
  void open(const QString& sid, bool fileOnly = false) {
    const IncomingRequest r = request(sid, fileOnly);
    runTask(session->accept(r, /*elevated=*/true));
    connectViewer();
    ASSERT_TRUE(waitUntil([&] { return !controlSentOfType("screens").empty(); }));
  }
  std::shared_ptr<FakeDataChannel> viewerChannel(const char* label) const {
    return viewer->channel(QString::fromLatin1(label));
  }
  // Ends the running session as `how` says and waits until it is released.
  void end(Ending how) {
    switch (how) {
      case Ending::hostUser: spawnEnd(); break;
      case Ending::viewerLeft: deliver(Json{{"t", "ended"}, {"sid", "s1"}}); break;
      case Ending::connectionFailed: hostPc()->setConnectionState(rtc::PeerConnectionState::failed); break;
    }
    ASSERT_TRUE(waitUntil([&] { return session->state() == HostState::ready && program.count("releaseInput") > 0; }));
    programRoundTrip();
  }
  void spawnEnd() { spawn(session->stopSession(), QStringLiteral("ending the session")); }
  // The position of the first call of a method among the host program's calls.
  qsizetype firstCall(const std::string& method) const {
    for (size_t i = 0; i < program.calls.size(); ++i)
      if (program.calls[i].method == method) return qsizetype(i);
    return -1;
  }
  QStringList filesIn(const QString& folder) const {
    QStringList out;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) out << it.next();
    return out;
  }
};

TEST_F(HostSessionEndTest, AFileOnlySessionInjectsNothingWhileItRunsNorWhileItEnds) {
  for (const EndCase& c : kEndings) {
    SCOPED_TRACE(c.name);
    newSession();
    startReady();
    open(QStringLiteral("s1"), /*fileOnly=*/true);
    program.clear();
    ViewerFlood typing(viewerChannel("ctl"), [](int n) {
      const char* kinds[] = {R"({"t":"tx","s":"x"})", R"({"t":"kd","k":4})", R"({"t":"mm","x":0.5,"y":0.5})"};
      return QString::fromLatin1(kinds[n % 3]);
    });
    ViewerFlood moving(viewerChannel("mv"), [](int) { return QStringLiteral(R"({"t":"mm","x":0.1,"y":0.9})"); });
    ASSERT_TRUE(waitUntil([&] { return typing.sent() > 20; }));
    end(c.ending);
    EXPECT_GT(typing.sent(), 20);
    EXPECT_EQ(program.count("inject"), 0);
  }
}

TEST_F(HostSessionEndTest, NoInputReachesTheHostProgramAfterTheHeldKeysAreLetGo) {
  for (const EndCase& c : kEndings) {
    SCOPED_TRACE(c.name);
    newSession();
    startReady();
    open(QStringLiteral("s1"));
    program.clear();
    ViewerFlood keys(viewerChannel("ctl"), [](int n) {
      return QStringLiteral(R"({"t":"%1","k":225})").arg(n % 2 ? QStringLiteral("ku") : QStringLiteral("kd"));
    });
    ViewerFlood moving(viewerChannel("mv"), [](int) { return QStringLiteral(R"({"t":"mm","x":0.1,"y":0.9})"); });
    ASSERT_TRUE(waitUntil([&] { return program.count("inject") > 10; }));
    end(c.ending);
    const qsizetype released = firstCall("releaseInput");
    ASSERT_GE(released, 0);
    int late = 0;
    for (size_t i = size_t(released); i < program.calls.size(); ++i) late += program.calls[i].method == "inject";
    EXPECT_EQ(late, 0);
  }
}

TEST_F(HostSessionEndTest, AClipboardPartOfOneViewerNeverJoinsTheNextViewersText) {
  for (const EndCase& c : kEndings) {
    SCOPED_TRACE(c.name);
    newSession();
    clipboard->value.reset();
    startReady();
    open(QStringLiteral("s1"));
    {
      ViewerFlood parts(viewerChannel("ctl"), [](int) { return QStringLiteral(R"({"t":"clip","s":"OLD-PART-","more":true})"); });
      end(c.ending);
    }
    open(QStringLiteral("s2"));
    fromViewer(QStringLiteral(R"({"t":"clip","s":"yeni metin"})"));
    ASSERT_TRUE(waitUntil([&] { return clipboard->value.has_value(); }));
    EXPECT_EQ(clipboard->value.value_or(QString()), QStringLiteral("yeni metin"));
    runTask(session->stopSession());
  }
}

TEST_F(HostSessionEndTest, AFileAnnouncedAfterTheEndIsNeverCreated) {
  startReady();
  open(QStringLiteral("s1"));
  const QString downloads = dir.filePath(QStringLiteral("Downloads"));
  ASSERT_TRUE(filesIn(downloads).isEmpty());
  ViewerFlood announcing(viewerChannel("ctl"),
                         [](int n) { return QStringLiteral(R"({"t":"fs","name":"geç-%1.txt","size":10})").arg(n); });
  // Ended in the same turn as the first announcement leaves: none of them
  // can belong to the session.
  spawnEnd();
  ASSERT_TRUE(waitUntil([&] { return session->state() == HostState::ready; }));
  programRoundTrip();
  EXPECT_GT(announcing.sent(), 0);
  EXPECT_EQ(filesIn(downloads), QStringList());
}

// A test program run by hand, without the environment CTest gives it, must
// not restart the computer whatever a session asks.
TEST(HostTestProgram, RestartsNothingWhenRunWithoutItsEnvironment) {
  const QByteArray saved = qgetenv("KELO_RESTART_COMMAND");
  qunsetenv("KELO_RESTART_COMMAND");
  const QStringList command = SystemTools::restartCommand();
  if (!saved.isNull()) qputenv("KELO_RESTART_COMMAND", saved);
  EXPECT_EQ(command, QStringList({QStringLiteral("true")}));
}

}  // namespace
}  // namespace kelo::test
