// Renders the viewer page and the tabs strip, connected to a host that shows a
// test desktop, in the light and the dark theme, as PNG files in the folder
// named by KELO_UI_SNAPSHOT_DIR (scripts/screenshots). Not a test.
#include <QDir>
#include <QLayout>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "app/ui/kelo_theme.h"
#include "app/ui/chat_panel.h"
#include "app/ui/page_stack.h"
#include "app/ui/session_tabs.h"
#include "app/ui/session_tabs_page.h"
#include "app/ui/viewer/video_surface.h"
#include "app/ui/viewer/viewer_toolbar.h"
#include "app/ui/widgets/notices.h"
#include "rtc/track_gst.h"
#include "tests/ui/viewer_page/page_fixture.h"

namespace kelo::test {
namespace {

// A desktop as a host would show it: a wallpaper, a window with a document, a dock.
QImage testDesktop(QSize size) {
  // An RGB32 image keeps no alpha, so each translucent fill below is blended onto the pixels
  // already drawn.
  QImage img(size, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // The gradient runs along the diagonal from the top-left to the bottom-right corner, so the
  // stops at 0, 0.55 and 1 fall along that line.
  QLinearGradient sky(0, 0, size.width(), size.height());
  sky.setColorAt(0, QColor(0x1d, 0x4e, 0x89));
  sky.setColorAt(0.55, QColor(0x3a, 0x7c, 0xa5));
  sky.setColorAt(1, QColor(0xf2, 0xa6, 0x5a));
  p.fillRect(img.rect(), sky);
  // Menu bar.
  p.fillRect(QRect(0, 0, size.width(), 34), QColor(255, 255, 255, 200));
  QFont f = p.font();
  f.setPixelSize(17);
  f.setBold(true);
  p.setFont(f);
  p.setPen(QColor(30, 30, 30));
  p.drawText(QRect(24, 0, 400, 34), Qt::AlignVCenter, QStringLiteral("Finder   Dosya   Düzen   Görünüm"));
  p.drawText(QRect(size.width() - 260, 0, 236, 34), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("Sal 14:05"));
  // A window.
  const QRect win(260, 150, 1100, 680);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 60));
  // The shadow is the same rounded rectangle moved 12 px down and drawn first, so only its lower
  // edge shows below the window.
  p.drawRoundedRect(win.translated(0, 12), 14, 14);
  p.setBrush(QColor(0xfa, 0xfa, 0xfa));
  p.drawRoundedRect(win, 14, 14);
  p.setBrush(QColor(0xe8, 0xe8, 0xec));
  QPainterPath bar;
  bar.addRoundedRect(QRectF(win.left(), win.top(), win.width(), 52), 14, 14);
  p.drawPath(bar);
  // The 52 px title bar is rounded on all four corners; filling from 30 px down for 22 px (30 + 22
  // = 52) squares off its lower corners again.
  p.fillRect(QRect(win.left(), win.top() + 30, win.width(), 22), QColor(0xe8, 0xe8, 0xec));
  const QColor lights[] = {QColor(0xff, 0x5f, 0x57), QColor(0xfe, 0xbc, 0x2e), QColor(0x28, 0xc8, 0x40)};
  for (int i = 0; i < 3; ++i) {
    p.setBrush(lights[i]);
    // The three lights are 24 px apart, with centres at 26, 50 and 74 px from the window's left
    // and a radius of 7.
    p.drawEllipse(QPointF(win.left() + 26 + i * 24, win.top() + 26), 7, 7);
  }
  p.setPen(QColor(60, 60, 60));
  p.drawText(QRect(win.left(), win.top(), win.width(), 52), Qt::AlignCenter, QStringLiteral("Çeyrek raporu.txt"));
  f.setBold(false);
  f.setPixelSize(20);
  p.setFont(f);
  const char* lines[] = {"Satışlar bu çeyrekte yüzde 12 arttı.", "Yeni ofis Mart ayında açılıyor.",
                         "Destek talepleri: 342 (geçen çeyrek 410).", "Sunucu bakımı: Cumartesi 02:00–04:00."};
  for (int i = 0; i < 4; ++i)
    p.drawText(QPoint(win.left() + 48, win.top() + 120 + i * 44), QString::fromUtf8(lines[i]));
  // A chart.
  const int base = win.bottom() - 60;
  const int heights[] = {120, 180, 150, 240, 290, 260};
  for (int i = 0; i < 6; ++i) {
    p.setPen(Qt::NoPen);
    // lighter(100) leaves the colour unchanged, so the first bar has the base blue and the sixth
    // is lightened by a factor of 140.
    p.setBrush(QColor(0x0a, 0x84, 0xff).lighter(100 + i * 8));
    p.drawRoundedRect(QRect(win.left() + 60 + i * 90, base - heights[i], 60, heights[i]), 6, 6);
  }
  // Dock.
  const QRect dock(size.width() / 2 - 330, size.height() - 96, 660, 80);
  p.setBrush(QColor(255, 255, 255, 90));
  p.drawRoundedRect(dock, 22, 22);
  const QColor icons[] = {QColor(0x0a, 0x84, 0xff), QColor(0x34, 0xc7, 0x59), QColor(0xff, 0x9f, 0x0a),
                          QColor(0xff, 0x37, 0x5f), QColor(0xbf, 0x5a, 0xf2), QColor(0x64, 0xd2, 0xff),
                          QColor(0x8e, 0x8e, 0x93)};
  for (int i = 0; i < 7; ++i) {
    p.setBrush(icons[i]);
    // The seven icons sit at a 90 px pitch from 22 px in, so the last ends at 22 + 6·90 + 56 =
    // 618, inside the 660 px dock.
    p.drawRoundedRect(QRect(dock.left() + 22 + i * 90, dock.top() + 12, 56, 56), 14, 14);
  }
  return img;
}

class Screenshots : public ViewerPageTest {};

TEST_F(Screenshots, ViewerPageAndTabs) {
  // Without a folder named in the environment there is nowhere to save the pictures, so the run is
  // skipped rather than failed.
  const QString out = qEnvironmentVariable("KELO_UI_SNAPSHOT_DIR");
  if (out.isEmpty()) GTEST_SKIP() << "KELO_UI_SNAPSHOT_DIR names the folder for the pictures";
  QDir().mkpath(out);
  // The tabs below open host->id(), so the scripted host has to be registered before anything is
  // built.
  ASSERT_FALSE(host->registerHost().isEmpty());

  // Each theme runs the same sequence; the stack and the tab list are torn down at the end of a
  // pass, so the dark pass starts from the state the light pass did.
  for (const KeloTheme* theme : {&KeloTheme::light(), &KeloTheme::dark()}) {
    const QString name = theme == &KeloTheme::light() ? QStringLiteral("light") : QStringLiteral("dark");
    theme->applyTo(*qApp);
    window->resize(1280, 800);
    auto* stack = new PageStack();
    // The empty first page gives the push below a page to go over.
    stack->addWidget(new QWidget());
    window->layout()->addWidget(stack);
    SessionTabs& tabs = SessionTabs::instance();
    tabs.open(host->id());
    // The second tab names a number that the scripted host never answers, so that tab is still
    // connecting when it is shown later.
    tabs.open(QStringLiteral("482915307"));
    tabs.select(0);
    auto* tabsPage = new SessionTabsPage(QStringLiteral("Dizüstü"), environment());
    spawn(PageStack::push(stack->widget(0), tabsPage), QStringLiteral("tabs page"));
    ViewerPage* viewer = tabsPage->pages()[0];

    // The host has already seen the light pass's request when the dark pass runs, so the dark pass
    // waits for a second one.
    auto r = host->waitFor("request", name == QLatin1String("light") ? 1 : 2);
    ASSERT_TRUE(r);
    const QString sid = qstr((*r)["sid"].get<std::string>());
    host->accept(sid);
    host->offer(sid, 1920);
    ASSERT_TRUE(waitUntil([&] { return viewer->session().state() == ViewerState::connected; }));
    auto* pc = qobject_cast<FakePeerConnection*>(viewer->session().peerConnection());
    ASSERT_TRUE(pc);
    // The first set of reports is stamped now and the second one 1000 ms later, with 1,550,000
    // bytes received against 0, so the session has a byte difference over time to turn into kbps.
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    // Each poll takes the reports the fake holds: they are laid out anew for the second poll.
    double at = now;
    const auto report = [&](const char* id, const char* type, QVariantMap values) {
      rtc::StatsReport r;
      r.id = QString::fromLatin1(id);
      r.type = QString::fromLatin1(type);
      r.timestamp = at;
      r.values = std::move(values);
      pc->stats.append(r);
    };
    const auto reports = [&](qint64 bytes) {
    pc->stats.clear();
    // The inbound report's codecId "c1" and the pair's candidate ids "l" and "r" name the other
    // reports by their id, so these ids must stay in step.
    report("in", "inbound-rtp",
           {{"kind", "video"}, {"framesPerSecond", 60.0}, {"frameWidth", 1920}, {"frameHeight", 1080},
            {"bytesReceived", bytes}, {"packetsLost", 0}, {"codecId", "c1"}});
    report("c1", "codec", {{"mimeType", "video/H264"}});
    report("pair", "candidate-pair",
           {{"state", "succeeded"}, {"nominated", true}, {"currentRoundTripTime", 0.012}, {"localCandidateId", "l"},
            {"remoteCandidateId", "r"}});
    report("l", "local-candidate", {{"candidateType", "host"}});
    report("r", "remote-candidate", {{"candidateType", "host"}});
    };
    reports(0);
    // Waiting for a round-trip time shows that the first set was read before it is replaced by the
    // second.
    ASSERT_TRUE(waitUntil([&] { return viewer->session().stats().rttMs > 0; }));
    at = now + 1000;
    reports(1550000);
    ASSERT_TRUE(waitUntil([&] { return viewer->session().stats().kbps > 0; }));

    FrameSource frames(viewer->videoSurface()->renderer());
    const QImage desktop = testDesktop(QSize(1920, 1080));
    // The frame goes in after the stats, so the pictures show a picture and filled-in figures
    // together.
    ASSERT_TRUE(frames.show(desktop));
    // The line arrives while the chat is closed, so the grabs below show an unread count of 1.
    host->sendCtl(Json{{"t", "chat"}, {"s", "Ekranı görüyor musun?"}});
    ASSERT_TRUE(waitUntil([&] { return viewer->session().chat().unread() == 1; }));
    QCoreApplication::processEvents();
    window->grab().save(out + QStringLiteral("/viewer-%1.png").arg(name));
    // The second grab crops to the tab strip and toolbar heights only.
    window->grab(QRect(0, 0, window->width(), SessionTabsPage::kStripHeight + ViewerToolbar::kHeight))
        .save(out + QStringLiteral("/tabs-%1.png").arg(name));

    // The chat beside the screen.
    Notices::of(viewer)->dismissCurrent();
    viewer->openChat();
    viewer->session().sendChat(QStringLiteral("Evet, rapor açık. Grafiği büyütebilir misin?"));
    host->sendCtl(Json{{"t", "chat"}, {"s", "Tamam, hemen büyütüyorum."}});
    ASSERT_TRUE(waitUntil([&] { return viewer->session().chat().messages().size() == 3; }));
    // A file arrives meanwhile: its notice stands beside the chat, not over it.
    host->sendCtl(Json{{"t", "fs"}, {"name", "grafik.png"}, {"size", 5}});
    ASSERT_TRUE(host->channel("file")->sendBinary("hello"));
    host->sendCtl(Json{{"t", "fe"}});
    ASSERT_TRUE(waitUntil([&] { return Notices::of(viewer)->currentText().startsWith(QStringLiteral("\"grafik.png\"")); }));
    QCoreApplication::processEvents();
    window->grab().save(out + QStringLiteral("/viewer-chat-%1.png").arg(name));
    Notices::of(viewer)->dismissCurrent();
    viewer->openChat();

    // The smallest and the largest window; the shortcut bar at 1100 px; the
    // toolbar of a tab that is still connecting.
    const auto settle = [] {
      for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    };
    // Both sizes are grabbed in each theme, named for example viewer-380x280-light.png.
    for (const QSize size : {QSize(380, 280), QSize(1920, 1080)}) {
      window->resize(size);
      settle();
      window->grab().save(out + QStringLiteral("/viewer-%1x%2-%3.png").arg(size.width()).arg(size.height()).arg(name));
    }
    // Focus goes to the page's type field before the 1100×700 grab, so the shortcut bar is in the
    // picture.
    window->resize(1100, 700);
    viewer->typeField()->setFocus(Qt::TabFocusReason);
    settle();
    window->grab().save(out + QStringLiteral("/viewer-keys-%1.png").arg(name));
    // The second tab has had no answer from a host, so its strip and toolbar show it still
    // connecting.
    tabs.select(1);
    settle();
    window->grab(QRect(0, 0, window->width(), SessionTabsPage::kStripHeight + ViewerToolbar::kHeight))
        .save(out + QStringLiteral("/tabs-connecting-%1.png").arg(name));

    // The host hangs up while a reply is being written beside the screen: the
    // chat stays, with the text, beside "Tekrar dene".
    tabs.select(0);
    window->resize(1280, 800);
    viewer->openChat();
    if (auto* panel = qobject_cast<ChatPanel*>(viewer->chatPanel()))
      panel->input()->setPlainText(QStringLiteral("Bir dakika, kaydediyorum"));
    // The host ends the session from its side, and the wait holds until the viewer has seen it
    // end.
    host->bye(sid);
    ASSERT_TRUE(waitUntil([&] { return viewer->session().state() == ViewerState::ended; }));
    settle();
    window->grab().save(out + QStringLiteral("/viewer-chat-ended-%1.png").arg(name));

    delete stack;
    // The tab list is emptied, so the next pass's two open calls make the same two tabs again.
    tabs.clearWithoutNotifying();
  }
  // The light theme is put back last, so anything run after this in the same process does not
  // inherit the dark palette.
  KeloTheme::light().applyTo(*qApp);
}

}  // namespace
}  // namespace kelo::test
