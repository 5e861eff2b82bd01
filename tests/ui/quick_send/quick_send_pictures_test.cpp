// The page's views drawn in the light and the dark theme. The colours come
// from the theme; with KELO_UI_SNAPSHOT_DIR set the pictures are written there
// for a person to look at.
#include <QApplication>
#include <QDir>
#include <QProgressBar>

#include "app/ui/widgets/button.h"
#include "tests/ui/quick_send/quick_send_fixture.h"

namespace kelo::test {
namespace {

using View = QuickSendPage::View;

// Saves only when KELO_UI_SNAPSHOT_DIR is set and non-empty; otherwise it returns, and the colour
// checks still run. mkpath creates any missing folders first, and a failed save fails the test.
void save(const QImage& image, const QString& name) {
  const QString dir = qEnvironmentVariable("KELO_UI_SNAPSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  EXPECT_TRUE(image.save(QDir(dir).filePath(name)));
}

// Each test runs once for each Brightness value given by the instantiation at the end. SetUp
// applies the theme to the whole application after the base fixture's SetUp, and TearDown brings
// back the light theme so later tests start light.
class QuickSendPicturesTest : public QuickSendPageTest, public ::testing::WithParamInterface<Brightness> {
 protected:
  void SetUp() override {
    QuickSendPageTest::SetUp();
    theme().applyTo(*qApp);
  }
  void TearDown() override {
    QuickSendPageTest::TearDown();
    KeloTheme::light().applyTo(*qApp);
  }
  const KeloTheme& theme() const { return GetParam() == Brightness::dark ? KeloTheme::dark() : KeloTheme::light(); }
  QString look() const { return GetParam() == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light"); }

  // Pending events are processed before the grab so layout and painting are finished. The file
  // name joins the view and the theme, for example "quick-send-waiting-dark.png". The pixel two in
  // from the bottom-left corner must be the theme's surface colour.
  QImage shot(const QString& name) {
    QApplication::processEvents();
    QImage image = page->grab().toImage();
    save(image, QStringLiteral("quick-send-%1-%2.png").arg(name, look()));
    EXPECT_EQ(image.pixelColor(2, image.height() - 2), theme().colors().surface);
    return image;
  }
  // Gives the first child Button that is not icon-only, or null if there is none; the finished
  // view's check uses it as the close action.
  Button* action() const {
    for (auto* b : page->findChildren<Button*>())
      if (!b->isIconOnly()) return b;
    return nullptr;
  }
};

TEST_P(QuickSendPicturesTest, WaitingSendingAndFinished) {
  const QString name = QStringLiteral("Yıllık rapor 2024 — son sürüm, düzeltmelerle birlikte (kesin).pdf");
  // A 7 MiB file cut into three parts: 4 MiB (4,194,304 bytes), then 64 KiB, then the rest,
  // 7,340,032 − 4,194,304 − 65,536 = 3,080,192 bytes. Each stream is built from these parts and
  // the shared counter allowed, which starts at 1.
  const QByteArray big(7 * 1024 * 1024, 'k');
  auto allowed = std::make_shared<int>(1);
  const QList<QByteArray> parts{big.left(4 * 1024 * 1024), big.mid(4 * 1024 * 1024, 65536), big.mid(4 * 1024 * 1024 + 65536)};
  // The big file gives its size and a factory for fresh streams, and the zip is three bytes held
  // in memory. An empty sid means the page did not open.
  const QString sid = open({SendItem{name, big.size(), [=] { return steppedBytes(parts, allowed); }},
                            SendItem::fromBytes(QStringLiteral("ekler.zip"), "zip")});
  ASSERT_FALSE(sid.isEmpty());
  shot(QStringLiteral("waiting"));

  approve(sid);
  // After the first 4 MiB part the bar should stand at 4/7 ≈ 0.57, which is why the wait below
  // asks for more than 0.5.
  stepOnscreen(allowed, parts[0].size());
  ASSERT_TRUE(waitUntil([&] { return screenOf(*page).barAt > 0.5; }));
  QImage sending = shot(QStringLiteral("sending"));
  // The bar's start is in the primary colour.
  QProgressBar* bar = nullptr;
  // The last visible progress bar wins, and hidden bars that belong to other views are skipped.
  for (auto* b : page->findChildren<QProgressBar*>())
    if (b->isVisibleTo(page.get())) bar = b;
  ASSERT_TRUE(bar);
  // Samples 6 px in from the bar's left edge at half its height, mapped into page coordinates,
  // where the filled part begins.
  EXPECT_EQ(sending.pixelColor(bar->mapTo(page.get(), QPoint(6, bar->height() / 2))), theme().colors().primary);
  *allowed = 3;

  // With allowed raised to 3 just above, the rest of the data can flow. The host must count one
  // "fe" per file, and each file is confirmed with its name and size before the next one is
  // awaited.
  ASSERT_TRUE(waitHostGot("fe", 1));
  confirm(name, big.size());
  ASSERT_TRUE(waitHostGot("fe", 2));
  confirm(QStringLiteral("ekler.zip"), 3);
  ASSERT_TRUE(waitView(View::finished));
  QImage finished = shot(QStringLiteral("finished"));
  Button* close = action();
  ASSERT_TRUE(close);
  // Samples the close button 4 px below its top edge, at its horizontal middle.
  EXPECT_EQ(finished.pixelColor(close->mapTo(page.get(), QPoint(close->width() / 2, 4))), theme().colors().primary);
}

TEST_P(QuickSendPicturesTest, Failed) {
  // Shortens the confirm wait to 200 ms; no confirm is ever sent here, so the page reaches the
  // failed view quickly.
  confirmWait = std::chrono::milliseconds(200);
  const QString sid = open({SendItem::fromBytes(QStringLiteral("sunum.key"), "k")});
  ASSERT_FALSE(sid.isEmpty());
  approve(sid);
  ASSERT_TRUE(waitView(View::failed));
  shot(QStringLiteral("failed"));
}

TEST_P(QuickSendPicturesTest, Ended) {
  const QString sid = open({SendItem::fromBytes(QStringLiteral("a.txt"), "a")});
  ASSERT_FALSE(sid.isEmpty());
  // The host refuses the request instead of approving it, and the page must go to the ended view.
  host->reject(sid);
  ASSERT_TRUE(waitView(View::ended));
  shot(QStringLiteral("ended"));
}

// The name generator ends each test name in "light" or "dark".
INSTANTIATE_TEST_SUITE_P(Looks, QuickSendPicturesTest, ::testing::Values(Brightness::light, Brightness::dark),
                         [](const auto& info) { return info.param == Brightness::dark ? "dark" : "light"; });

}  // namespace
}  // namespace kelo::test
