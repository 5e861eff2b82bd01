// The home page drawn in the light and the dark theme: registered and ready, with
// a request waiting for approval, and hosting a session. With KELO_UI_SNAPSHOT_DIR
// set the pictures are written there (scripts/screenshots renders them under Xvfb).
#include <QApplication>
#include "app/ui/widgets/check_box.h"
#include <QDir>
#include <QTest>

#include "app/core/identity.h"
#include "app/ui/approval_dialog.h"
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
    openPage();
    window->resize(960, 640);
    registeredId();
    ASSERT_TRUE(waitUntil([&] { return page->permissionStatus().has_value(); }));
    save(window.get(), QStringLiteral("home-%1.png").arg(look));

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
