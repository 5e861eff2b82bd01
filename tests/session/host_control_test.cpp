// The host session's control channel over fakes: input relayed to the host
// program, "screens", clipboard, chat, privacy, restart, drawing, the
// microphone, renegotiation, files, the file-only restrictions, bad input.
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "app/core/protocol/control_messages.h"
#include "app/core/session/host_session.h"
#include "app/core/system/system_tools.h"
#include "app/platform/input_channel.h"
#include "tests/session/host_fixture.h"
#include "tests/support/qt_printers.h"

namespace kelo::test {
namespace {

using engine::Value;
using engine::ValueMap;

Json parsed(const char* text) { return parseJson(text).value(); }
Value channelValue(const char* text) { return toChannelValue(parsed(text)); }

// A running session with the viewer's channels open.
class HostControlTest : public HostSessionTest {
 protected:
  void open(bool elevated = false, bool fileOnly = false) {
    startReady();
    const IncomingRequest r = request(QStringLiteral("s1"), fileOnly);
    runTask(session->accept(r, elevated));
    connectViewer();
    ASSERT_TRUE(waitUntil([&] { return !controlSentOfType("screens").empty(); }));
  }
  // Sends control messages and waits until the host answered a ping after them.
  void fromViewerAll(const QStringList& texts, const char* label = "ctl") {
    for (const QString& t : texts) fromViewer(t, label);
    settle();
  }
  // Waits for a round through the host: messages sent before are handled.
  void settle() {
    static int n = 0;
    const int ts = ++n;
    fromViewer(QStringLiteral(R"({"t":"ping","ts":%1})").arg(ts));
    ASSERT_TRUE(waitUntil([&] {
      for (const Json& m : controlSentOfType("pong"))
        if (m["ts"] == ts) return true;
      return false;
    }));
  }
  // A message straight into the host's end of a channel, whatever its size.
  void intoHost(const QString& text, const char* label = "ctl") {
    auto channel = hostPc()->channel(QString::fromLatin1(label));
    ASSERT_TRUE(channel);
    channel->receiveText(text);
  }
};

TEST_F(HostControlTest, ScreensReportTheSessionWhenTheControlChannelOpens) {
  program.autostart = true;
  open(/*elevated=*/true);
  const Json screens = controlSentOfType("screens")[0];
  EXPECT_EQ(screens.dump(),
            R"({"t":"screens","cur":0,"list":[{"i":0,"name":"DP-1"},{"i":1,"name":"HDMI-1"}],"q":"speed","os":"macos","macs":[],"auto":true,"priv":false,"elev":true,"locked":false})");
}

TEST_F(HostControlTest, InputReachesTheInjectorInOrderAndUnchanged) {
  open();
  program.clear();
  const char* messages[] = {
      R"({"t":"mm","x":0.25,"y":0.75})",
      R"({"t":"md","b":0})",
      R"({"t":"kd","k":224,"extra":{"kept":[1,2]}})",
      R"({"t":"tx","s":"Merhaba ğüşiöç 👋"})",
      R"({"t":"ku","k":224})",
      R"({"t":"wh","dx":-3.5,"dy":120})",
      R"({"t":"mu","b":0})",
  };
  for (const char* m : messages) fromViewer(QString::fromUtf8(m));
  ASSERT_TRUE(waitUntil([&] { return program.count("inject") == 7; }));
  const auto injected = program.callsOf("inject");
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(injected[i], channelValue(messages[i])) << messages[i];

  // "mv" carries moves, and whatever else arrives there goes on as it is.
  program.clear();
  fromViewer(QStringLiteral(R"({"t":"mm","x":0.5,"y":0.5})"), "mv");
  fromViewer(QStringLiteral(R"({"t":"zz","q":1})"), "mv");
  ASSERT_TRUE(waitUntil([&] { return program.count("inject") == 2; }));
  EXPECT_EQ(program.callsOf("inject")[0], channelValue(R"({"t":"mm","x":0.5,"y":0.5})"));
  EXPECT_EQ(program.callsOf("inject")[1], channelValue(R"({"t":"zz","q":1})"));
}

TEST_F(HostControlTest, ClipboardSyncWithoutEcho) {
  const auto manual = useManualClock();
  const auto poll = [&] {
    manual->advance(timings.clipboardPoll);
    settle();
  };
  clipboard->value = QStringLiteral("before the session");
  open();
  // The text that was there before only sets the baseline.
  poll();
  poll();
  EXPECT_TRUE(controlSentOfType("clip").empty());

  clipboard->value = QStringLiteral("copied on the host");
  poll();
  ASSERT_TRUE(waitUntil([&] { return controlSentOfType("clip").size() == 1; }));
  EXPECT_EQ(controlSentOfType("clip")[0].dump(), R"({"t":"clip","s":"copied on the host"})");

  // The viewer's text lands on the clipboard and is not sent back.
  fromViewerAll({QStringLiteral(R"({"t":"clip","s":"from the viewer"})")});
  EXPECT_EQ(clipboard->value, QStringLiteral("from the viewer"));
  poll();
  poll();
  EXPECT_EQ(controlSentOfType("clip").size(), 1u);
  fromViewerAll({QStringLiteral(R"({"t":"clip"})")});
  EXPECT_EQ(clipboard->value, QString());

  // Too long to sync: not sent, yet the baseline.
  clipboard->value = QString(control::Clip::kSyncLimit, QLatin1Char('x'));
  poll();
  EXPECT_EQ(controlSentOfType("clip").size(), 1u);
  clipboard->value = QStringLiteral("short again");
  poll();
  ASSERT_TRUE(waitUntil([&] { return controlSentOfType("clip").size() == 2; }));
  EXPECT_EQ(controlSentOfType("clip")[1]["s"], "short again");

  // Longer than one message of the channel: in parts, each way.
  const QString fromHost(300000, QChar(0x011F));
  clipboard->value = fromHost;
  poll();
  const auto joinedFrom = [&](size_t first) {
    QString joined;
    const auto clips = controlSentOfType("clip");
    for (size_t i = first; i < clips.size(); ++i) joined += qstr(clips[i]["s"].get<std::string>());
    return joined;
  };
  ASSERT_TRUE(waitUntil([&] { return joinedFrom(2) == fromHost; }));
  EXPECT_GT(controlSentOfType("clip").size(), 3u) << "in parts";
  EXPECT_EQ(controlSentOfType("clip").back().value("more", Json(false)), Json(false));
  const QString fromViewer = QString(300000, QLatin1Char('v'));
  QStringList parts;
  for (const Json& m : control::Clip::messagesFor(fromViewer)) parts << control::encode(m);
  ASSERT_GT(parts.size(), 1);
  fromViewerAll(parts);
  EXPECT_EQ(clipboard->value, fromViewer);
  poll();
  EXPECT_EQ(joinedFrom(2), fromHost) << "not sent back";
}

TEST_F(HostControlTest, ChatKeepsFourThousandUnitsAndPublishesTheWholeLine) {
  open();
  QStringList incoming;
  QObject scope;
  QObject::connect(session.get(), &HostSession::chatIncoming, &scope, [&](const QString& s) { incoming << s; });
  const QString longLine = QString(5000, QLatin1Char('a'));
  fromViewerAll({QStringLiteral(R"({"t":"chat","s":"   "})"), QStringLiteral(R"({"t":"chat"})"),
                 QStringLiteral(R"({"t":"chat","s":"  %1  "})").arg(longLine),
                 QStringLiteral(R"({"t":"chat","s":" merhaba "})")});
  ASSERT_TRUE(waitUntil([&] { return incoming.size() == 2; }));
  EXPECT_EQ(incoming, (QStringList{longLine, QStringLiteral("merhaba")}));
  ASSERT_EQ(session->peer()->chat().messages().size(), 2);
  EXPECT_EQ(session->peer()->chat().messages()[0].text(), longLine.left(4000));
  EXPECT_FALSE(session->peer()->chat().messages()[0].mine());
  EXPECT_EQ(session->peer()->chat().messages()[1].text(), QStringLiteral("merhaba"));
  EXPECT_EQ(session->peer()->chat().unread(), 2);

  session->peer()->sendChat(QStringLiteral("   "));
  session->peer()->sendChat(QStringLiteral("  selam  "));
  ASSERT_EQ(session->peer()->chat().messages().size(), 3);
  EXPECT_TRUE(session->peer()->chat().messages()[2].mine());
  EXPECT_EQ(controlSentOfType("chat").back().dump(), R"({"t":"chat","s":"selam"})");

  QPointer<HostPeerSession> ended = session->peer();
  runTask(session->stopSession());
  EXPECT_TRUE(ended.isNull()) << "the chat went with its session";
  EXPECT_EQ(session->peer(), nullptr);
}

// A line longer than the viewer keeps is cut before it goes, so that both
// logs show the same text.
TEST_F(HostControlTest, AnOwnLineIsCutToWhatTheViewerKeeps) {
  open();
  const struct {
    const char* name;
    QString typed;
    QString kept;
  } cases[] = {
      {"longer than kept", QString(4100, QChar(0x015F)), QString(4000, QChar(0x015F))},
      {"a pair at the cut stays whole or goes", QString(3999, QLatin1Char('a')) + QStringLiteral("\U0001F600b"),
       QString(3999, QLatin1Char('a'))},
      {"blanks before the cut", QStringLiteral("x") + QString(3999, QLatin1Char(' ')) + QStringLiteral("yz"),
       QStringLiteral("x")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session->peer()->sendChat(c.typed);
    ASSERT_FALSE(controlSentOfType("chat").empty());
    EXPECT_EQ(qstr(controlSentOfType("chat").back()["s"].get<std::string>()), c.kept);
    EXPECT_EQ(session->peer()->chat().messages().last().text(), c.kept);
  }
}

TEST_F(HostControlTest, PrivacyOnOnlyForAnElevatedSession) {
  struct Case {
    const char* name;
    bool elevated;
    bool works;
    const char* message;
    std::vector<Value> privacyCalls;
    const char* answer;  // what the viewer hears
  };
  const Case cases[] = {
      {"not elevated, on", false, true, R"({"t":"privacy","on":true})", {},
       R"({"t":"notice","s":"Bu işlem yalnızca güvenilir cihazla veya gözetimsiz erişim parolasıyla bağlanınca kullanılabilir."})"},
      {"not elevated, off", false, true, R"({"t":"privacy","on":false})", {Value(ValueMap{{"on", Value(false)}})},
       R"({"t":"privacyState","on":false,"ok":true})"},
      {"not elevated, on as 1", false, true, R"({"t":"privacy","on":1})", {Value(ValueMap{{"on", Value(false)}})},
       R"({"t":"privacyState","on":false,"ok":true})"},
      {"elevated, on", true, true, R"({"t":"privacy","on":true})", {Value(ValueMap{{"on", Value(true)}})},
       R"({"t":"privacyState","on":true,"ok":true})"},
      {"elevated, on, the host program fails", true, false, R"({"t":"privacy","on":true})",
       {Value(ValueMap{{"on", Value(true)}})}, R"({"t":"privacyState","on":false,"ok":false})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    newSession();
    program.privacyWorks = c.works;
    open(c.elevated);
    program.clear();
    fromViewerAll({QString::fromUtf8(c.message)});
    // The answer follows the host program's reply, which may come after the ping's.
    ASSERT_TRUE(waitUntil([&] { return controlSentOfType("notice").size() + controlSentOfType("privacyState").size() >= 1; }));
    EXPECT_EQ(program.callsOf("privacy"), c.privacyCalls);
    std::vector<Json> answers = controlSentOfType("notice");
    for (const Json& m : controlSentOfType("privacyState")) answers.push_back(m);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].dump(), c.answer);
    EXPECT_EQ(session->peer()->privacy(), QString::fromUtf8(c.answer).contains(QLatin1String("\"on\":true")));
    runTask(session->stopSession());
  }
}

TEST_F(HostControlTest, RestartRunsTheRestartCommandOnlyWhenElevated) {
  QTemporaryDir scripts;
  const QString log = scripts.filePath(QStringLiteral("restarts.log"));
  const QString script = scripts.filePath(QStringLiteral("restart.sh"));
  {
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("#!/bin/sh\necho restarted >> '%1'\nexit \"${1:-0}\"\n").arg(log).toUtf8());
  }
  QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // Back to the program's harmless command however this test ends.
  const auto harmless = qScopeGuard([] { SystemTools::setRestartCommand(harmlessRestart()); });
  auto restarts = [&] {
    QFile f(log);
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
  };
  struct Case {
    const char* name;
    bool elevated;
    const char* exitCode;
    int restarts;
    std::vector<const char*> answers;
  };
  const Case cases[] = {
      {"not elevated", false, "0", 0,
       {R"({"t":"notice","s":"Bu işlem yalnızca güvenilir cihazla veya gözetimsiz erişim parolasıyla bağlanınca kullanılabilir."})"}},
      {"elevated", true, "0", 1, {R"({"t":"restarting","auto":true})"}},
      {"elevated, refused by the system", true, "1", 2,
       {R"({"t":"restarting","auto":true})", R"j({"t":"notice","s":"Bilgisayar yeniden başlatılamadı (izin gerekebilir)"})j"}},
  };
  program.autostart = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SystemTools::setRestartCommand({script, QLatin1String(c.exitCode)});
    newSession();
    open(c.elevated);
    fromViewer(QStringLiteral(R"({"t":"restart"})"));
    ASSERT_TRUE(waitUntil([&] {
      return controlSentOfType("restarting").size() + controlSentOfType("notice").size() == c.answers.size() &&
             restarts() == c.restarts;
    })) << restarts();
    std::vector<std::string> answers;
    for (const Json& m : controlSent())
      if (m["t"] == "restarting" || m["t"] == "notice") answers.push_back(m.dump());
    EXPECT_EQ(answers, std::vector<std::string>(c.answers.begin(), c.answers.end()));
    runTask(session->stopSession());
  }
}

TEST_F(HostControlTest, DrawingIsRebuiltAndClamped) {
  open();
  program.clear();
  fromViewerAll({
      QStringLiteral(R"({"t":"draw","id":3.9,"pts":[-0.5,0.3,1.7,1e300],"c":255,"w":2,"end":true,"x":"dropped"})"),
      QStringLiteral(R"({"t":"draw"})"),
      QStringLiteral(R"({"t":"draw","id":1,"pts":[0.1,0.2],"end":1})"),
      QStringLiteral(R"({"t":"draw","pts":"not a list"})"),
      QStringLiteral(R"({"t":"draw","pts":[0.1,"x"]})"),
      QStringLiteral(R"({"t":"drawClear","anything":1})"),
  });
  const std::vector<Value> expected{
      channelValue(R"({"t":"draw","id":3,"pts":[0.0,0.3,1.0,1.0],"c":255,"w":2.0,"end":true})"),
      channelValue(R"({"t":"draw","id":0,"pts":[],"c":16726832,"w":5.0,"end":false})"),
      channelValue(R"({"t":"draw","id":1,"pts":[0.1,0.2],"c":16726832,"w":5.0,"end":false})"),
      channelValue(R"({"t":"drawClear"})"),
  };
  // The host hands drawings to its program without waiting: they arrive there on their own time.
  ASSERT_TRUE(waitUntil([&] { return program.count("draw") >= int(expected.size()); })) << program.count("draw");
  EXPECT_EQ(program.callsOf("draw"), expected);
}

TEST_F(HostControlTest, PingMicQualityAndDisplayFromTheViewer) {
  open();
  int changesBefore = changes;
  fromViewerAll({QStringLiteral(R"({"t":"ping","ts":{"a":[1,"b"]}})"), QStringLiteral(R"({"t":"mic","on":true})")});
  EXPECT_EQ(controlSentOfType("pong")[0].dump(), R"({"t":"pong","ts":{"a":[1,"b"]}})");
  EXPECT_TRUE(session->peer()->peerMicOn());
  EXPECT_GT(changes, changesBefore);
  fromViewerAll({QStringLiteral(R"({"t":"mic","on":"yes"})")});
  EXPECT_FALSE(session->peer()->peerMicOn());

  fromViewerAll({QStringLiteral(R"({"t":"q","m":"saver"})")});
  EXPECT_EQ(session->quality(), QualityMode::saver);
  fromViewerAll({QStringLiteral(R"({"t":"q"})")});
  EXPECT_EQ(session->quality(), QualityMode::speed);
  fromViewerAll({QStringLiteral(R"({"t":"scr","i":1.7})")});
  EXPECT_EQ(session->peer()->screenIndex(), 1);
  fromViewerAll({QStringLiteral(R"({"t":"scr","i":"0"})"), QStringLiteral(R"({"t":"scr"})")});
  EXPECT_EQ(session->peer()->screenIndex(), 1) << "a \"scr\" without a numeric \"i\" is dropped";
}

TEST_F(HostControlTest, RenegotiationFromTheViewerIsAnsweredWithoutStartBitrates) {
  open();
  const QString offer = FakePeerConnection::sampleSdp(QStringLiteral("viewer-mic"));
  Json m = Json::object();
  m["t"] = "sdp";
  m["type"] = "offer";
  m["sdp"] = sstr(offer);
  fromViewerAll({control::encode(m)});
  ASSERT_EQ(controlSentOfType("sdp").size(), 1u);
  const Json answer = controlSentOfType("sdp")[0];
  EXPECT_EQ(answer["type"], "answer");
  EXPECT_FALSE(qstr(answer["sdp"]).contains(QLatin1String("x-google-start-bitrate")));
  EXPECT_EQ(hostPc()->remoteDescription()->sdp, offer);
  EXPECT_EQ(hostPc()->localDescription()->sdp, qstr(answer["sdp"]));
  // An answer is only set.
  m["type"] = "answer";
  fromViewerAll({control::encode(m)});
  EXPECT_EQ(controlSentOfType("sdp").size(), 1u);
  EXPECT_EQ(hostPc()->remoteDescription()->type, QStringLiteral("answer"));
}

TEST_F(HostControlTest, HostMicrophoneRenegotiatesOnceThenSwitches) {
  open();
  const int offers = hostPc()->offersCreated;
  capture->failMicrophone = true;
  runTask(session->peer()->toggleMic());
  EXPECT_FALSE(session->peer()->micOn());
  EXPECT_EQ(session->peer()->microphone(), nullptr);
  EXPECT_TRUE(controlSentOfType("sdp").empty());

  capture->failMicrophone = false;
  runTask(session->peer()->toggleMic());
  EXPECT_TRUE(session->peer()->micOn());
  ASSERT_EQ(capture->microphoneRequests.size(), 2);
  EXPECT_EQ(capture->microphoneRequests[1].value(QStringLiteral("audio")).toMap(),
            (QVariantMap{{QStringLiteral("echoCancellation"), true},
                         {QStringLiteral("noiseSuppression"), true},
                         {QStringLiteral("autoGainControl"), true}}));
  ASSERT_EQ(controlSentOfType("sdp").size(), 1u);
  EXPECT_EQ(controlSentOfType("sdp")[0]["type"], "offer");
  EXPECT_FALSE(qstr(controlSentOfType("sdp")[0]["sdp"]).contains(QLatin1String("x-google")));
  EXPECT_EQ(hostPc()->offersCreated, offers + 1);
  auto track = session->peer()->microphone()->getAudioTracks().first();

  runTask(session->peer()->toggleMic());
  EXPECT_FALSE(session->peer()->micOn());
  EXPECT_FALSE(track->enabled());
  runTask(session->peer()->toggleMic());
  EXPECT_TRUE(track->enabled());
  EXPECT_EQ(hostPc()->offersCreated, offers + 1);
  EXPECT_TRUE(controlSentOfType("mic").empty()) << "the host sends no \"mic\"";

  runTask(session->stopSession());
  EXPECT_EQ(session->peer(), nullptr);
  EXPECT_TRUE(track->ended());
}

TEST_F(HostControlTest, FilesArriveOnTheFileChannelAndEndWithTheSession) {
  open();
  std::vector<ReceivedFile> received;
  QObject scope;
  QObject::connect(session.get(), &HostSession::receivedFiles, &scope,
                   [&](const ReceivedFile& f) { received.push_back(f); });
  fromViewer(QStringLiteral(R"({"t":"fs","name":"rapor.txt","size":5})"));
  ASSERT_TRUE(viewer->channel(QStringLiteral("file"))->sendBinary("hello"));
  fromViewer(QStringLiteral(R"({"t":"fe"})"));
  ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
  EXPECT_EQ(received[0].name, QStringLiteral("rapor.txt"));
  QFile saved(received[0].path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << received[0].path.toStdString();
  EXPECT_EQ(saved.readAll(), QByteArray("hello"));
  ASSERT_TRUE(waitUntil([&] { return !controlSentOfType("fok").empty(); }));
  EXPECT_EQ(controlSentOfType("fok")[0].dump(), R"({"t":"fok","name":"rapor.txt","got":5,"size":5,"n":1})");
  // Text on "file" is no file content.
  fromViewer(QStringLiteral("text"), "file");
  settle();
  EXPECT_EQ(session->peer()->files().channel(), hostPc()->channel(QStringLiteral("file")));

  QPointer<FileTransfer> files = &session->peer()->files();
  runTask(session->stopSession());
  EXPECT_TRUE(files.isNull()) << "the file transfer went with its session";
}

TEST_F(HostControlTest, FileOnlySessionsIgnoreWhatOnlyAScreenSessionDoes) {
  const auto manual = useManualClock();
  program.screenLocked = false;
  open(/*elevated=*/true, /*fileOnly=*/true);
  program.clear();
  QStringList incoming;
  QObject scope;
  QObject::connect(session.get(), &HostSession::chatIncoming, &scope, [&](const QString& s) { incoming << s; });
  fromViewerAll({
      QStringLiteral(R"({"t":"mm","x":0.1,"y":0.1})"),
      QStringLiteral(R"({"t":"kd","k":4})"),
      QStringLiteral(R"({"t":"clip","s":"x"})"),
      QStringLiteral(R"({"t":"draw","pts":[0.5,0.5]})"),
      QStringLiteral(R"({"t":"drawClear"})"),
      QStringLiteral(R"({"t":"privacy","on":false})"),
      QStringLiteral(R"({"t":"restart"})"),
      QStringLiteral(R"({"t":"q","m":"saver"})"),
      QStringLiteral(R"({"t":"scr","i":1})"),
      QStringLiteral(R"({"t":"mic","on":true})"),
      QStringLiteral(R"({"t":"sdp","type":"offer","sdp":"v=0"})"),
      QStringLiteral(R"({"t":"chat","s":"dosya geliyor"})"),
  });
  fromViewer(QStringLiteral(R"({"t":"mm","x":0.2,"y":0.2})"), "mv");
  settle();
  EXPECT_TRUE(program.calls.empty());
  EXPECT_FALSE(clipboard->value);
  EXPECT_EQ(session->quality(), QualityMode::speed);
  EXPECT_FALSE(session->peer()->peerMicOn());
  EXPECT_TRUE(controlSentOfType("sdp").empty());
  EXPECT_TRUE(controlSentOfType("notice").empty());
  EXPECT_TRUE(controlSentOfType("restarting").empty());
  EXPECT_TRUE(controlSentOfType("privacyState").empty());
  ASSERT_TRUE(waitUntil([&] { return incoming.size() == 1; }));
  // Files work.
  fromViewer(QStringLiteral(R"({"t":"fs","name":"a.bin","size":0})"));
  fromViewer(QStringLiteral(R"({"t":"fe"})"));
  ASSERT_TRUE(waitUntil([&] { return !controlSentOfType("fok").empty(); }));
  // No clipboard sync in a file-only session.
  clipboard->value = QStringLiteral("one");
  manual->advance(timings.clipboardPoll);
  clipboard->value = QStringLiteral("two");
  manual->advance(timings.clipboardPoll);
  settle();
  EXPECT_TRUE(controlSentOfType("clip").empty());
}

TEST_F(HostControlTest, BadInputNeverBreaksTheSession) {
  open(/*elevated=*/true);
  program.clear();
  const QString huge(1 << 20, QLatin1Char('z'));
  QString deep;
  for (int i = 0; i < 5000; ++i) deep += QLatin1Char('[');
  const QStringList bad{
      QStringLiteral("not json"),
      QStringLiteral("[1,2,3]"),
      QStringLiteral("\"text\""),
      QStringLiteral("42"),
      QStringLiteral("null"),
      QString(),
      QStringLiteral("{\"t\":"),
      deep,
      QStringLiteral(R"({"t":123})"),
      QStringLiteral(R"({"t":"scr","i":1e308})"),
      QStringLiteral(R"({"t":"scr","i":-1e308})"),
      QStringLiteral(R"({"t":"scr","i":18446744073709551616})"),
      QStringLiteral(R"({"t":"scr","i":1e400})"),
      QStringLiteral(R"({"t":"draw","id":1e308,"pts":[1e308,-1e308,NaN],"c":-1e308,"w":1e308})"),
      QStringLiteral(R"({"t":"draw","id":-9223372036854775809,"pts":[0.5],"c":99999999999999999999,"w":-1})"),
      QStringLiteral(R"({"t":"q","m":{"x":1}})"),
      QStringLiteral(R"({"t":"sdp","type":"offer"})"),
      QStringLiteral(R"({"t":"sdp","type":"offer","sdp":"garbage"})"),
      QStringLiteral(R"({"t":"fs","name":"..","size":-5})"),
      QStringLiteral(R"({"t":"fs","name":{"a":1},"size":"x"})"),
      QStringLiteral(R"({"t":"fok","got":1e300})"),
      QStringLiteral(R"({"t":"chat","s":"%1"})").arg(huge),
      QStringLiteral(R"({"t":"clip","s":"%1"})").arg(huge),
      QStringLiteral(R"({"t":"tx","s":"%1"})").arg(huge),
      QStringLiteral(R"({"t":"privacy","on":"%1"})").arg(huge),
  };
  for (const QString& text : bad) intoHost(text);
  for (const QString& text : bad) intoHost(text, "mv");
  hostPc()->channel(QStringLiteral("ctl"))->receiveBinary(QByteArray("{\"t\":\"restart\"}"));
  hostPc()->channel(QStringLiteral("mv"))->receiveBinary(QByteArray(1 << 20, '\xff'));
  settle();
  EXPECT_EQ(session->state(), HostState::inSession);
  EXPECT_TRUE(controlSentOfType("restarting").empty()) << "binary on \"ctl\" is ignored";
  // What was well-formed still did its part, with its numbers brought in range.
  int objects = 0;
  for (const QString& text : bad) objects += control::parse(text) ? 1 : 0;
  ASSERT_TRUE(waitUntil([&] { return program.count("draw") >= 1 && program.count("inject") >= 1 + objects; }));
  const auto draws = program.callsOf("draw");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0], channelValue(R"({"t":"draw","id":-2147483648,"pts":[0.5],"c":2147483647,"w":-1.0,"end":false})"));
  // "ctl" injected its one input message (the 1 MB text); "mv" every object.
  EXPECT_EQ(program.count("inject"), 1 + objects);
  EXPECT_EQ(session->peer()->chat().messages().last().text().size(), 4000);
  // The session still answers.
  session->peer()->sendChat(QStringLiteral("hâlâ burada"));
  EXPECT_EQ(controlSentOfType("chat").back()["s"], "hâlâ burada");
}

}  // namespace
}  // namespace kelo::test
