// The home page drawn in the light and the dark theme: the whole page registered
// and ready (with computers on the LAN and recent connections), with the
// permission banner, with a request waiting for approval, hosting a session, and
// its chat once the viewer hung up. With KELO_UI_SNAPSHOT_DIR
// set the pictures are written there (scripts/screenshots renders them under Xvfb).
#include <QApplication>
#include "app/ui/widgets/check_box.h"
#include <QDir>
#include <QTest>
#include <QUdpSocket>

#include "app/core/identity.h"
#include "app/core/recents_store.h"
#include "app/ui/permission_banner.h"
#include "app/ui/recent_tile.h"
#include "app/ui/approval_dialog.h"
#include "app/ui/chat_panel.h"
#include "app/ui/host_chat.h"
#include "app/ui/widgets/bottom_sheet.h"
#include "app/ui/widgets/modal_layer.h"
#include "app/ui/kelo_theme.h"
#include "app/ui/my_id_card.h"
#include "app/ui/widgets/notices.h"
#include "tests/support/qt_test_main.h"
#include "tests/ui/home_fixture.h"

namespace kelo::test {
namespace {

void save(QWidget* window, const QString& name) {
  QApplication::processEvents();
  const QImage shot = window->grab().toImage();
  EXPECT_FALSE(shot.isNull());
  const QString dir = qEnvironmentVariable("KELO_UI_SNAPSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  EXPECT_TRUE(shot.save(QDir(dir).filePath(name)));
}

class HomePicturesTest : public HomePageTest {};

TEST_F(HomePicturesTest, LightAndDark) {
  for (const KeloTheme* theme : {&KeloTheme::light(), &KeloTheme::dark()}) {
    const QString look = theme->brightness() == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
    SCOPED_TRACE(look.toStdString());
    theme->applyTo(*qApp);
    const QDateTime now = QDateTime::currentDateTime();
    runTask(RecentsStore::save({
        {.id = QStringLiteral("482915736"), .name = QStringLiteral("Ofis-iMac"), .lastUsed = now, .favorite = true,
         .macs = {QStringLiteral("3c:22:fb:10:aa:01")}},
        {.id = QStringLiteral("715204388"), .name = QStringLiteral("Annemin MacBook'u"), .lastUsed = now.addSecs(-60), .favorite = false, .macs = {}},
        {.id = QStringLiteral("903117254"), .name = QStringLiteral("903 117 254"), .lastUsed = now.addDays(-2), .favorite = false, .macs = {}},
    }));
    openPage();
    window->resize(960, 760);
    const QString own = registeredId();
    ASSERT_TRUE(waitUntil([&] { return page->permissionStatus().has_value(); }));
    // Two other computers announce themselves on the LAN (this one too, which is not listed).
    QUdpSocket lan;
    for (const auto& [id, name] : {std::pair{own, QStringLiteral("bu-bilgisayar")},
                                   std::pair{QStringLiteral("264830591"), QStringLiteral("Muhasebe-PC")},
                                   std::pair{QStringLiteral("350772146"), QStringLiteral("Toplantı Odası")}}) {
      const std::string datagram = toJsonText(Json{{"app", "kelo"}, {"id", sstr(id)}, {"name", sstr(name)}});
      lan.writeDatagram(datagram.data(), qint64(datagram.size()), QHostAddress::LocalHost, LanDiscovery::kPort);
    }
    ASSERT_TRUE(waitUntil([&] { return page->lanChips().size() == 2 && page->recentTiles().size() == 3; }));
    page->idField()->setFocus();
    save(window.get(), QStringLiteral("home-%1.png").arg(look));

    // The banner while the Accessibility permission is missing.
    page->permissionBanner()->setStatus({.accessibility = false, .screen = true});
    page->permissionBanner()->show();
    window->resize(960, 640);
    save(window.get(), QStringLiteral("home-permissions-%1.png").arg(look));
    page->permissionBanner()->hide();

    RequestingViewer& asking = ask(QStringLiteral("Ayşe"), {.dev = QStringLiteral("ayse-dizustu")});
    ApprovalDialog* dialog = waitDialog(asking);
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialog->alwaysAllowBox(), Qt::LeftButton);
    save(window.get(), QStringLiteral("home-request-%1.png").arg(look));
    QTest::mouseClick(dialog->refuseButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return asking.answered(); }));

    connectViewer();
    fromViewer(Json{{"t", "chat"}, {"s", "Merhaba! Ekranını görebiliyorum, raporu birlikte açalım mı?"}});
    ASSERT_TRUE(waitUntil([&] { return notices().hasCurrent(); }));
    save(window.get(), QStringLiteral("home-session-%1.png").arg(look));

    // The viewer hangs up while an answer is being written: the chat keeps
    // the conversation and the text, and says why nothing can be sent.
    dismissNotice();
    openHostChat(page, &host());
    ChatPanel* chat = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      auto* sheet = layers().isEmpty() ? nullptr : qobject_cast<BottomSheet*>(layers().last());
      return sheet && (chat = sheet->findChild<ChatPanel*>()) && sheet->panel()->geometry().bottom() == sheet->height() - 1;
    }));
    chat->input()->setPlainText(QStringLiteral("Tabii, hemen açıyorum"));
    runTask(viewer->hangUp());
    ASSERT_TRUE(waitUntil([&] { return chat->sendClosed(); }));
    save(window.get(), QStringLiteral("home-chat-ended-%1.png").arg(look));
    for (ModalLayer* layer : layers()) layer->dismiss();

    window.reset();
    HomePage::finishDisposals(std::chrono::seconds(5));
    viewer.reset();
    viewers.clear();
    noticesShown.clear();
  }
  KeloTheme::light().applyTo(*qApp);
}

}  // namespace
}  // namespace kelo::test
