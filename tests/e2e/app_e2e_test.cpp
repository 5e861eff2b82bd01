// Two real KeloRemote programs, each on a desktop of its own, used as their
// users would: the viewer connects by the host's ID, the host's user lets it
// in, the viewer sees the host's screen, clicks and types on it and drops a
// file onto it, and the host's user ends the session; a viewer that vanishes
// mid-press, or hangs up with keys held, leaves nothing held on the host;
// files picked on the host's card arrive whole at the viewer, and one that
// changed after it was picked is not kept there; and a quick send's peer
// cannot type or point on the host.
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "tests/support/e2e/app_pair.h"
#include "tests/support/session/test_viewer.h"
#include "tests/support/qt_test_main.h"
#include "tests/ui/fake_portal.h"

namespace kelo::test {
namespace {

using namespace std::chrono_literals;

// The host's KeloRemote window opens at the top left (no window manager
// places it); the text field sits to its right, on the screen the viewer sees.
constexpr QSize kHostScreen(1600, 900);
constexpr QSize kViewerScreen(1280, 800);
constexpr QRect kField(1180, 140, 380, 240);
constexpr QRgb kFieldColour = 0xff00ff;
// On the viewer's screen, below the right end of its window: a file to drag.
constexpr QRect kDragSource(1120, 640, 140, 140);
const QString kTyped = QStringLiteral("merhaba ğ");

QString rect(const QRect& r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }
QStringList probeArgs(const QString& mode, const QRect& r, const QString& colour) {
  return {mode, QString::number(r.x()), QString::number(r.y()), QString::number(r.width()), QString::number(r.height()),
          colour};
}

TEST(AppEndToEnd, ViewerConnectsByIdWorksOnTheHostAndTheHostEndsTheSession) {
  AppPair pair(kHostScreen, kViewerScreen);
  ASSERT_TRUE(pair.start()) << pair.error().toStdString();
  Probe field(pair.host, probeArgs(QStringLiteral("field"), kField, QStringLiteral("#ff00ff")));
  ASSERT_TRUE(field.waitFor(QStringLiteral("ready")));
  ASSERT_FALSE(XDesktop::findColour(pair.viewer.desktop().grab(), kFieldColour))
      << "the viewer's screen shows nothing of the host's yet";

  // The viewer asks by ID; the host's user lets it in.
  ASSERT_TRUE(pair.requestConnection()) << pair.error().toStdString();
  ASSERT_TRUE(pair.approve()) << pair.error().toStdString() << pair.host.log().toStdString();

  // The host's screen in the viewer's window: the field's colour, scaled to
  // the video, steady over two reads.
  std::optional<QRect> shown;
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto before = shown;
        shown = XDesktop::findColour(pair.viewer.desktop().grab(), kFieldColour);
        return shown && shown->width() > kField.width() / 4 && shown == before;
      },
      60s))
      << "the host's screen never showed at the viewer\n"
      << pair.viewer.log().toStdString();
  SCOPED_TRACE("the field shows at " + rect(*shown).toStdString());
  const auto onViewer = [&](QPoint host) {
    return QPoint(shown->x() + (host.x() - kField.x()) * shown->width() / kField.width(),
                  shown->y() + (host.y() - kField.y()) * shown->height() / kField.height());
  };
  // A viewer pixel covers this many host pixels (rounded up); a position lands
  // within a few of them, both ways, of its match.
  const int hostPerViewer = (kField.width() + shown->width() - 1) / shown->width();
  const int slack = 2 + 4 * hostPerViewer;

  {
    SCOPED_TRACE("the pointer follows, a click lands in the field, typed keys reach it");
    const QPoint target = kField.center() + QPoint(40, 20);
    pair.viewer.desktop().moveTo(onViewer(target));
    EXPECT_TRUE(waitUntil([&] { return (pair.host.desktop().pointer() - target).manhattanLength() <= slack; }))
        << "the host's pointer is at " << pair.host.desktop().pointer().x() << "," << pair.host.desktop().pointer().y();
    pair.viewer.desktop().press();
    pair.viewer.desktop().release();
    const auto press = field.waitFor(QStringLiteral("press "));
    ASSERT_TRUE(press);
    const QStringList at = press->split(QLatin1Char(' '));
    EXPECT_LE((QPoint(at.value(1).toInt(), at.value(2).toInt()) - target).manhattanLength(), slack) << press->toStdString();
    // The click gave the field the keyboard; keys typed before that would go elsewhere.
    ASSERT_TRUE(field.waitFor(QStringLiteral("focus")));
    ASSERT_TRUE(pair.viewer.desktop().type(kTyped));
    EXPECT_TRUE(field.waitFor(QStringLiteral("text ") + kTyped)) << field.lines().join(QLatin1Char('\n')).toStdString();
  }

  {
    SCOPED_TRACE("the keyboard stays with the host's screen: toolbar clicks, tab switches, leaving the window");
    XDesktop& desk = pair.viewer.desktop();
    XDesktop& hostDesk = pair.host.desktop();
    QString expected = kTyped;
    const auto typeAndSee = [&](const QString& text) {
      expected += text;
      return desk.type(text) && field.waitFor(QStringLiteral("text ") + expected).has_value();
    };
    // Keys typed once the remote screen has the keyboard again.
    const auto screenFocused = [&] {
      return waitUntil([&] {
        const auto screen = pair.viewer.ui().find(QStringLiteral("Uzak ekran"));
        return screen && screen->focused;
      });
    };
    const auto clickNamed = [&](const QString& name, const QString& role = {}) {
      std::optional<AccessibleElement> e;
      if (!waitUntil([&] { return (e = pair.viewer.ui().find(name, role)).has_value(); })) return false;
      desk.click(e->extents.center());
      return true;
    };

    // A click on "Panoyu gönder" leaves the keys with the host.
    ASSERT_TRUE(clickNamed(QStringLiteral("Panoyu gönder")));
    EXPECT_TRUE(typeAndSee(QStringLiteral("45"))) << field.lines().join(QLatin1Char('\n')).toStdString();

    // Shift held while another window takes the keyboard goes up on the host.
    Probe other(pair.viewer, probeArgs(QStringLiteral("field"), kDragSource, QStringLiteral("#00c8ff")));
    ASSERT_TRUE(other.waitFor(QStringLiteral("ready")));
    QList<unsigned long> otherWindows, viewerWindows;
    ASSERT_TRUE(waitUntil([&] { return !(otherWindows = desk.windowsOf(other.pid())).isEmpty(); }));
    viewerWindows = desk.windowsOf(pair.viewer.pid());
    ASSERT_FALSE(viewerWindows.isEmpty());
    ASSERT_TRUE(desk.pressKeysym(XK_Shift_L));
    ASSERT_TRUE(waitUntil([&] { return hostDesk.isDown(XK_Shift_L); })) << "Shift reaches the host";
    desk.focus(otherWindows.first());
    EXPECT_TRUE(waitUntil([&] { return !hostDesk.isDown(XK_Shift_L); })) << "Shift is still down on the host";
    desk.releaseKeysym(XK_Shift_L);
    desk.focus(viewerWindows.first());
    ASSERT_TRUE(screenFocused()) << pair.viewer.ui().describe().toStdString();
    EXPECT_TRUE(typeAndSee(QStringLiteral("6"))) << "unshifted after the window came back: "
                                                  << field.lines().join(QLatin1Char('\n')).toStdString();

    // A second tab, then back to the host's tab by a click: the keys go to the host.
    ASSERT_TRUE(clickNamed(QStringLiteral("Yeni sekmede bağlan"), QStringLiteral("push button")));
    ASSERT_TRUE(waitUntil([&] {
      const auto id = pair.viewer.ui().find(QStringLiteral("Bilgisayar ID"), QStringLiteral("text"));
      return id && id->focused;
    })) << pair.viewer.ui().describe().toStdString();
    ASSERT_TRUE(desk.type(QStringLiteral("123456789")) && desk.tapKeysym(XK_Return));
    std::optional<AccessibleElement> second;
    ASSERT_TRUE(waitUntil([&] {
      return (second = pair.viewer.ui().find(QStringLiteral("123 456 789"), QStringLiteral("push button"))).has_value();
    })) << pair.viewer.ui().describe().toStdString();
    // The host's tab stands just left of it; its close button is at its right end.
    const QPoint hostTab(second->extents.left() - 45, second->extents.center().y());
    desk.click(hostTab);
    ASSERT_TRUE(screenFocused()) << "after a tab switch: " << pair.viewer.ui().describe().toStdString();
    EXPECT_TRUE(typeAndSee(QStringLiteral("7"))) << "after a tab switch: "
                                                  << field.lines().join(QLatin1Char('\n')).toStdString();

    // Alt held while the other tab is clicked goes up on the host.
    ASSERT_TRUE(desk.pressKeysym(XK_Alt_L));
    ASSERT_TRUE(waitUntil([&] { return hostDesk.isDown(XK_Alt_L); })) << "Alt reaches the host";
    desk.click(second->extents.center());
    EXPECT_TRUE(waitUntil([&] { return !hostDesk.isDown(XK_Alt_L); })) << "Alt is still down on the host";
    desk.releaseKeysym(XK_Alt_L);
    desk.click(hostTab);
    ASSERT_TRUE(screenFocused());
    EXPECT_TRUE(typeAndSee(QStringLiteral("8")));
  }

  {
    SCOPED_TRACE("a file dragged onto the viewer's window arrives in the host's downloads");
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("rapor ğ.bin"));
    QByteArray content;
    for (quint32 i = 0; i < 300000; ++i) content += char((i * 7919u) >> 3);
    {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
    }
    Probe source(pair.viewer, probeArgs(QStringLiteral("drag"), kDragSource, QStringLiteral("#00c8ff")) << path);
    ASSERT_TRUE(source.waitFor(QStringLiteral("ready")));
    XDesktop& desk = pair.viewer.desktop();
    desk.moveTo(kDragSource.center());
    desk.press();
    desk.moveTo(kDragSource.center() - QPoint(30, 30));
    ASSERT_TRUE(source.waitFor(QStringLiteral("dragging")));
    // Over the video, in steps, until the viewer's page takes the drop.
    const QPoint over = onViewer(QPoint(kHostScreen.width() / 3, kHostScreen.height() / 2));
    ASSERT_TRUE(waitUntil([&] {
      desk.moveTo(over + QPoint(int(source.lines().size() % 5), 0));
      const QString last = source.lines().value(source.lines().size() - 1);
      return last.startsWith(QStringLiteral("action ")) && last != QStringLiteral("action 0");
    })) << source.lines().join(QLatin1Char('\n')).toStdString();
    desk.release();
    EXPECT_TRUE(source.waitFor(QStringLiteral("dropped")));
    const QString arrived = pair.host.downloads() + QStringLiteral("/rapor ğ.bin");
    EXPECT_TRUE(waitUntil(
        [&] {
          QFile f(arrived);
          return f.open(QIODevice::ReadOnly) && f.readAll() == content;
        },
        30s))
        << "nothing complete at " << arrived.toStdString();
  }

  {
    SCOPED_TRACE("the host's user ends the session; the viewer says so");
    std::optional<AccessibleElement> end;
    ASSERT_TRUE(waitUntil([&] { return (end = pair.host.ui().find(QStringLiteral("Oturumu bitir"))).has_value(); }));
    pair.host.desktop().click(end->extents.center());
    EXPECT_TRUE(waitUntil([&] { return pair.viewer.ui().find(QStringLiteral("Oturum kapatıldı")).has_value(); }))
        << pair.viewer.log().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !XDesktop::findColour(pair.viewer.desktop().grab(), kFieldColour); }))
        << "the host's screen is gone from the viewer's window";
  }
}

// The viewer asks, the host's user lets it in, and the viewer's pointer goes
// over the field's middle on the host's screen as the viewer shows it; true
// once the host's pointer is there.
::testing::AssertionResult pointAtTheFieldFromTheViewer(AppPair& pair) {
  if (!pair.requestConnection()) return ::testing::AssertionFailure() << pair.error().toStdString();
  if (!pair.approve()) return ::testing::AssertionFailure() << pair.error().toStdString() << pair.host.log().toStdString();
  std::optional<QRect> shown;
  if (!waitUntil([&] { return (shown = XDesktop::findColour(pair.viewer.desktop().grab(), kFieldColour)).has_value(); },
                 60s))
    return ::testing::AssertionFailure() << "the host's screen never showed at the viewer\n"
                                         << pair.viewer.log().toStdString();
  XDesktop& hostDesk = pair.host.desktop();
  pair.viewer.desktop().moveTo(shown->center());
  if (!waitUntil([&] { return (hostDesk.pointer() - kField.center()).manhattanLength() <= 40; }))
    return ::testing::AssertionFailure() << hostDesk.pointer().x() << "," << hostDesk.pointer().y();
  return ::testing::AssertionSuccess();
}

// Both programs, the host's field on its screen, and the viewer connected with
// its pointer over the field as it shows it.
class ViewerPointingAtTheHost : public ::testing::Test {
 protected:
  AppPair pair{kHostScreen, kViewerScreen};
  std::unique_ptr<Probe> field;

  void SetUp() override {
    ASSERT_TRUE(pair.start()) << pair.error().toStdString();
    field = std::make_unique<Probe>(pair.host, probeArgs(QStringLiteral("field"), kField, QStringLiteral("#ff00ff")));
    ASSERT_TRUE(field->waitFor(QStringLiteral("ready")));
    ASSERT_TRUE(pointAtTheFieldFromTheViewer(pair));
  }
};

// A viewer that vanishes mid-press (killed, so it sends no releases) leaves
// nothing held on the host: the session's end lets go of its keys and buttons.
TEST_F(ViewerPointingAtTheHost, WhatAVanishedViewerHeldIsReleasedOnTheHost) {
  XDesktop& desk = pair.viewer.desktop();
  XDesktop& hostDesk = pair.host.desktop();
  ASSERT_TRUE(desk.pressKeysym(XK_Shift_L));
  desk.press();
  ASSERT_TRUE(waitUntil([&] { return hostDesk.isDown(XK_Shift_L) && hostDesk.buttonsDown() == QList<int>{1}; }))
      << "Shift and the left button reach the host";

  ASSERT_TRUE(pair.host.ui().find(QStringLiteral("Oturumu bitir")).has_value()) << pair.host.ui().describe().toStdString();
  ASSERT_EQ(::kill(pid_t(pair.viewer.pid()), SIGKILL), 0);
  // Nothing tells the host at once: the signalling server notices the viewer's
  // polls stopping (its 30 s expiry) and ends the session for it.
  EXPECT_TRUE(waitUntil([&] { return !hostDesk.isDown(XK_Shift_L); }, 90s)) << "Shift is still down on the host\n"
                                                                               << pair.host.log().toStdString();
  EXPECT_TRUE(waitUntil([&] { return hostDesk.buttonsDown().isEmpty(); })) << "the left button is still down";
  EXPECT_TRUE(waitUntil([&] { return !pair.host.ui().find(QStringLiteral("Oturumu bitir")).has_value(); }))
      << "the host still shows the session";
}

// A viewer whose user hangs up while holding Shift and a letter (which its X
// server repeats) leaves no key down on the host.
TEST_F(ViewerPointingAtTheHost, KeysAViewerHoldsWhileItHangsUpAreNotLeftDownOnTheHost) {
  XDesktop& desk = pair.viewer.desktop();
  XDesktop& hostDesk = pair.host.desktop();
  ASSERT_TRUE(desk.pressKeysym(XK_Shift_L));
  ASSERT_TRUE(desk.pressKeysym(XK_a));
  ASSERT_TRUE(waitUntil([&] { return hostDesk.isDown(XK_Shift_L) && hostDesk.isDown(XK_a); }))
      << "Shift and the letter reach the host";
  std::optional<AccessibleElement> hangUp;
  ASSERT_TRUE(waitUntil([&] { return (hangUp = pair.viewer.ui().find(QStringLiteral("Bağlantıyı kes"))).has_value(); }))
      << pair.viewer.ui().describe().toStdString();
  desk.click(hangUp->extents.center());
  EXPECT_TRUE(waitUntil([&] { return !pair.host.ui().find(QStringLiteral("Oturumu bitir")).has_value(); }))
      << "the host still shows the session\n"
      << pair.host.log().toStdString();
  EXPECT_TRUE(waitUntil([&] { return hostDesk.keysDown().isEmpty(); }))
      << "keys still down on the host: " << hostDesk.keysDown().size();
  desk.releaseKeysym(XK_a);
  desk.releaseKeysym(XK_Shift_L);
}

// The viewer connected as in ViewerPointingAtTheHost, and the desktop's file
// chooser on the host's desktop answering with files of the test's own.
class HostSendingToTheViewer : public ViewerPointingAtTheHost {
 protected:
  QTemporaryDir files;
  std::unique_ptr<FakePortal> portal;

  void SetUp() override {
    ViewerPointingAtTheHost::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(files.isValid());
    portal = std::make_unique<FakePortal>(
        pair.host.desktopEnvironment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")));
    ASSERT_TRUE(portal->ok());
  }

  // A file of the test's folder (made with its folder), `size` bytes that differ with `seed`.
  static QByteArray content(qsizetype size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = char((quint32(i) * 7919u + seed * 104729u) >> 3);
    return bytes;
  }
  QString write(const QString& relative, const QByteArray& bytes) {
    const QString path = files.filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {};
    return path;
  }

  // The host's user presses "Dosya gönder" on its card and picks `paths`.
  ::testing::AssertionResult pickOnTheHost(const QStringList& paths) {
    portal->setChoice({paths});
    const int before = portal->openFileCalls();
    std::optional<AccessibleElement> send;
    if (!waitUntil([&] { return (send = pair.host.ui().find(QStringLiteral("Dosya gönder"))).has_value(); }))
      return ::testing::AssertionFailure() << "no \"Dosya gönder\" on the host's card\n"
                                           << pair.host.ui().describe().toStdString();
    pair.host.desktop().click(send->extents.center());
    if (!waitUntil([&] { return portal->openFileCalls() > before; }))
      return ::testing::AssertionFailure() << "the host never asked the file chooser\n" << pair.host.log().toStdString();
    return ::testing::AssertionSuccess();
  }

  // The file at the viewer holds exactly `bytes`.
  bool arrivedWhole(const QString& name, const QByteArray& bytes) {
    QFile f(pair.viewer.downloads() + QLatin1Char('/') + name);
    return f.open(QIODevice::ReadOnly) && f.readAll() == bytes;
  }
  QStringList received() const {
    return QDir(pair.viewer.downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  }
};

// Three files of one name, from three folders, picked together on the host:
// each arrives whole, in the order picked, the later ones numbered, and
// nothing else is left in the viewer's folder.
TEST_F(HostSendingToTheViewer, ThreeFilesOfOneNameArriveWholeUnderNumberedNames) {
  const QString name = QStringLiteral("çizim ş.bin");
  // Sizes across many slices and a partial last one, all different.
  const QList<QByteArray> contents = {content(1200000, 1), content(300001, 2), content(70000, 3)};
  QStringList paths;
  for (int i = 0; i < contents.size(); ++i) {
    paths << write(QString::number(i) + QLatin1Char('/') + name, contents[i]);
    ASSERT_FALSE(paths.last().isEmpty());
  }
  ASSERT_TRUE(pickOnTheHost(paths));

  const QStringList names = {name, QStringLiteral("çizim ş (1).bin"), QStringLiteral("çizim ş (2).bin")};
  for (int i = 0; i < names.size(); ++i)
    EXPECT_TRUE(waitUntil([&] { return arrivedWhole(names[i], contents[i]); }, 60s))
        << names[i].toStdString() << " is not the " << i + 1 << ". file picked; the viewer's folder holds "
        << received().join(QStringLiteral(", ")).toStdString() << "\n"
        << pair.viewer.log().toStdString();
  QStringList expected = names;
  expected.sort();
  EXPECT_EQ(received(), expected);
}

// A file that shrank after it was picked (its size was taken then) comes short
// of what the host announced: the viewer keeps nothing of it under its name
// and never says it arrived, tells its user it came incomplete, and the file
// picked after it still arrives.
TEST_F(HostSendingToTheViewer, AFileThatShrankAfterItWasPickedIsNeitherKeptNorShownAsReceived) {
  // The first file picked is a pipe: the host opens it when that file's turn
  // comes, after it has taken the size of every file picked, and reads it
  // until the test closes its end. The second file shrinks meanwhile.
  const QString gate = files.filePath(QStringLiteral("kapı"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
  const QString shrinkingName = QStringLiteral("küçülen.bin");
  const QByteArray whole = content(3 * 1024 * 1024, 4);
  const QString shrinking = write(shrinkingName, whole);
  const QByteArray after = content(250000, 5);
  const QString afterPath = write(QStringLiteral("sonra.bin"), after);
  ASSERT_FALSE(shrinking.isEmpty() || afterPath.isEmpty());
  ASSERT_TRUE(pickOnTheHost({gate, shrinking, afterPath}));

  // The pipe has a reader once the host opened it.
  int fd = -1;
  ASSERT_TRUE(waitUntil([&] { return (fd = ::open(QFile::encodeName(gate).constData(), O_WRONLY | O_NONBLOCK)) >= 0; },
                        60s))
      << "the host never opened the first file\n"
      << pair.host.log().toStdString();
  ASSERT_EQ(::truncate(QFile::encodeName(shrinking).constData(), whole.size() / 3), 0);
  ::close(fd);

  // Every notice the viewer shows until the last file is there.
  const QString incomplete = QLatin1Char('"') + shrinkingName + QStringLiteral("\" eksik geldi; kaydedilmedi");
  const QString receivedPrefix = QLatin1Char('"') + shrinkingName + QStringLiteral("\" alındı");
  bool toldIncomplete = false;
  QStringList claimed;
  const auto watchNotices = [&] {
    for (const AccessibleElement& e : pair.viewer.ui().showing()) {
      if (e.name == incomplete) toldIncomplete = true;
      if (e.name.startsWith(receivedPrefix) && !claimed.contains(e.name)) claimed << e.name;
    }
  };
  EXPECT_TRUE(waitUntil(
      [&] {
        watchNotices();
        return arrivedWhole(QStringLiteral("sonra.bin"), after);
      },
      60s))
      << "the file after the one that shrank did not arrive; the viewer's folder holds "
      << received().join(QStringLiteral(", ")).toStdString() << "\n"
      << pair.viewer.log().toStdString();
  // The notices come one after another; the one about the short file before that of the last file.
  EXPECT_TRUE(waitUntil([&] {
    watchNotices();
    return toldIncomplete;
  }, 30s)) << pair.viewer.ui().describe().toStdString();
  EXPECT_TRUE(claimed.isEmpty()) << claimed.join(QLatin1Char('\n')).toStdString();
  for (const QString& kept : received())
    EXPECT_FALSE(kept.startsWith(QStringLiteral("küçülen"))) << "the viewer kept " << kept.toStdString();
}

// A quick send's peer that sends input anyway, while the session runs and
// as it ends: nothing of it reaches the host's screen.
TEST(AppEndToEnd, AQuickSendSessionInjectsNothingOnTheHost) {
  AppPair pair(kHostScreen, kViewerScreen);
  ASSERT_TRUE(pair.start()) << pair.error().toStdString();
  Probe field(pair.host, probeArgs(QStringLiteral("field"), kField, QStringLiteral("#ff00ff")));
  ASSERT_TRUE(field.waitFor(QStringLiteral("ready")));
  XDesktop& hostDesk = pair.host.desktop();

  // The peer is the test's own, so that it can send what a quick send never would.
  qputenv("KELO_CA_FILE", pair.caFile().toUtf8());
  const auto caFileGoes = qScopeGuard([] { qunsetenv("KELO_CA_FILE"); });
  TestViewer peer(pair.signalUrl());
  runTask(peer.connectTo(pair.hostId(), /*fileOnly=*/true));
  ASSERT_TRUE(pair.approve()) << pair.error().toStdString() << pair.host.log().toStdString();
  ASSERT_TRUE(waitUntil([&] {
    auto ctl = peer.channel(QStringLiteral("ctl"));
    return ctl && ctl->readyState() == rtc::DataChannelState::open;
  }, 60s)) << pair.host.log().toStdString();
  // The field has the keyboard (the approval took it away): typed text would
  // show in its reports, and the pointer stays where this click leaves it.
  hostDesk.click(kField.center());
  ASSERT_TRUE(field.waitFor(QStringLiteral("focus")));
  ASSERT_TRUE(waitUntil([&] { return hostDesk.pointer() == kField.center(); }));
  const QPoint pointer = hostDesk.pointer();
  auto ctl = peer.channel(QStringLiteral("ctl"));
  auto mv = peer.channel(QStringLiteral("mv"));
  const char* input[] = {
      R"({"t":"tx","s":"yazdım"})", R"({"t":"kd","k":4})",     R"({"t":"kd","k":225})", R"({"t":"md","b":0})",
      R"({"t":"mm","x":0.1,"y":0.9})", R"({"t":"wh","dx":0,"dy":120})", R"({"t":"ku","k":4})", R"({"t":"mu","b":0})",
  };
  for (const char* m : input) ASSERT_TRUE(ctl->sendText(QString::fromUtf8(m)));
  if (mv) mv->sendText(QStringLiteral(R"({"t":"mm","x":0.9,"y":0.1})"));
  // Handled in order: once the ping is answered, the input before it was too.
  ASSERT_TRUE(ctl->sendText(QStringLiteral(R"({"t":"ping","ts":1})")));
  ASSERT_TRUE(waitUntil([&] { return !peer.controlOfType("pong").empty(); }));
  // And as the session ends.
  for (const char* m : input) ctl->sendText(QString::fromUtf8(m));
  runTask(peer.hangUp());
  EXPECT_TRUE(waitUntil([&] { return !pair.host.ui().find(QStringLiteral("Oturumu bitir")).has_value(); }));

  EXPECT_TRUE(hostDesk.keysDown().isEmpty());
  EXPECT_TRUE(hostDesk.buttonsDown().isEmpty());
  EXPECT_EQ(hostDesk.pointer(), pointer);
  for (const QString& line : field.lines()) EXPECT_FALSE(line.startsWith(QStringLiteral("text"))) << line.toStdString();
}

}  // namespace
}  // namespace kelo::test

KELO_QT_TEST_MAIN()
