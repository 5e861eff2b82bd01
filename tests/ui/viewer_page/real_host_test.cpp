// The viewer page against a real HostSession in the same process: both meet
// through kelo-signal on loopback, their peer connections are joined in
// memory, the host captures displays that show nothing, and the host
// program's end of "kelo/input" is scripted.
#include <QLayout>
#include <QMenu>

#include "app/core/credential_store.h"
#include "app/core/host_session.h"
#include "app/ui/viewer/status_view.h"
#include "app/ui/viewer/video_surface.h"
#include "app/ui/widgets/button.h"
#include "base/prefs.h"
#include "tests/session/scripted_host_program.h"
#include "tests/support/secret_service.h"
#include "tests/ui/viewer_page/page_fixture.h"

namespace kelo::test {
namespace {

// The host keeps its registration token in a keyring: one of this program's
// own, made on first use and ended with the program's tests.
std::unique_ptr<SecretService> g_keyring;

SecretService& keyring() {
  if (!g_keyring) {
    g_keyring = std::make_unique<SecretService>(SecretService::Keyring::unlocked);
    if (g_keyring->ok()) g_keyring->exportAddress();
  }
  return *g_keyring;
}

class KeyringEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { g_keyring.reset(); }
};
[[maybe_unused]] const auto* const kKeyringEnvironment = ::testing::AddGlobalTestEnvironment(new KeyringEnvironment);

class RealHostTest : public ViewerPageTest {
 protected:
  void SetUp() override {
    ViewerPageTest::SetUp();
    ASSERT_TRUE(keyring().ok());
    ASSERT_TRUE(prefsDir.isValid());
    Prefs::useFile(prefsDir.filePath(QStringLiteral("prefs.ini")));
    runTask(CredentialStore::remove(QStringLiteral("host.token")));
    program.autostart = true;
    HostSession::Dependencies deps;
    deps.capture = capture.get();
    deps.timings.restartDelay = std::chrono::milliseconds(10);
    hostSession = std::make_unique<HostSession>(std::move(deps));
    // The test plays the home page: it lets every request in, elevated.
    QObject::connect(hostSession.get(), &HostSession::requests, hostSession.get(), [this](const IncomingRequest& r) {
      spawn(hostSession->accept(r, true), QStringLiteral("accept"));
    });
    QObject::connect(hostSession.get(), &HostSession::chatIncoming, hostSession.get(),
                     [this](const QString& text) { chat << text; });
    runTask(hostSession->start(QStringLiteral("Ofis")));
    ASSERT_TRUE(waitUntil([&] { return hostSession->state() == HostState::ready; }));
  }
  void TearDown() override {
    delete page.data();
    if (hostSession) runTask(hostSession->dispose());
    hostSession.reset();
    ViewerPageTest::TearDown();
    Prefs::useFile({});
  }
  ViewerPage* connectToHost() {
    page = new ViewerPage(*hostSession->id(), QStringLiteral("Dizüstü"), std::nullopt, std::nullopt,
                          ViewerPage::Callbacks{[this] { ++closes; }, [this](std::optional<QDateTime> d) { restarts << d; }, {}}, environment());
    window->layout()->addWidget(page);
    if (!waitState(ViewerState::connected)) return nullptr;
    if (!waitUntil([&] { return page->session().screens().size() == 2; })) return nullptr;
    return page;
  }

  QTemporaryDir prefsDir;
  ScriptedHostProgram program;
  std::unique_ptr<HostSession> hostSession;
  QStringList chat;
};

TEST_F(RealHostTest, TheHostsDisplaysPrivacyAndHangUpShowOnThePage) {
  ASSERT_TRUE(connectToHost());
  EXPECT_EQ(hostSession->state(), HostState::inSession);
  EXPECT_EQ(page->body(), page->videoSurface());
  ViewerToolbar* bar = page->toolbar();

  // The host's two displays make the display menu.
  ASSERT_TRUE(waitUntil([&] { return bar->screenButton()->isVisible(); }));
  bar->screenButton()->click();
  ASSERT_TRUE(bar->openMenu());
  ASSERT_EQ(bar->openMenu()->actions().size(), 2);
  EXPECT_EQ(bar->openMenu()->actions()[0]->text(), QStringLiteral("Ekran 1  DP-1"));
  EXPECT_TRUE(bar->openMenu()->actions()[0]->isChecked());
  EXPECT_EQ(bar->openMenu()->actions()[1]->text(), QStringLiteral("Ekran 2  HDMI-1"));
  bar->openMenu()->close();

  // The host let this viewer in elevated, and its privacy switch shows checked.
  ASSERT_TRUE(page->session().elevated());
  runTask(hostSession->setPrivacy(true));
  ASSERT_TRUE(waitUntil([&] { return page->session().privacy(); }));
  EXPECT_EQ(program.count("privacy"), 1);
  bar->overflowButton()->click();
  QAction* privacy = nullptr;
  for (QAction* a : bar->openMenu()->actions())
    if (a->text() == QStringLiteral("Gizlilik modu (karşı ekranı karart)")) privacy = a;
  ASSERT_TRUE(privacy);
  EXPECT_TRUE(privacy->isEnabled());
  EXPECT_TRUE(privacy->isChecked());
  bar->openMenu()->close();

  // The host hangs up: the page shows the end and stays.
  runTask(hostSession->stopSession());
  ASSERT_TRUE(waitState(ViewerState::ended));
  EXPECT_EQ(page->statusView()->text(), QStringLiteral("Oturum kapatıldı"));
  timers.advance(std::chrono::seconds(60));
  EXPECT_TRUE(restarts.isEmpty());
}

}  // namespace
}  // namespace kelo::test
