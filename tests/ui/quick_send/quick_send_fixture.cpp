/*
 * Reads what the quick-send page shows and plays the host for the page tests. screenOf walks the
 * page's visible widgets into a Screen, and PrintTo formats one for failure messages. steppedBytes
 * feeds a transfer in parts that a shared counter releases, and expectEnding checks a final
 * screen. In the fixture, open registers the host and waits until the page asks for approval,
 * approve accepts and collects the bytes on the "file" channel, and confirm answers for a file.
 * The wait helpers poll until the page or the host reaches a state.
 */
#include "tests/ui/quick_send/quick_send_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <qcoro/qcorotimer.h>

#include "app/ui/widgets/button.h"
#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/icon_label.h"
#include "app/ui/widgets/progress_spinner.h"

namespace kelo::test {

namespace {

// Names a view for failure messages; "?" covers a value outside the six listed.
const char* viewName(QuickSendPage::View v) {
  switch (v) {
    case QuickSendPage::View::connecting: return "connecting";
    case QuickSendPage::View::waitingApproval: return "waitingApproval";
    case QuickSendPage::View::sending: return "sending";
    case QuickSendPage::View::finished: return "finished";
    case QuickSendPage::View::failed: return "failed";
    case QuickSendPage::View::ended: return "ended";
  }
  return "?";
}
}  // namespace

Screen screenOf(const QuickSendPage& page) {
  Screen s;
  s.view = page.view();
  bool first = true;
  for (auto* label : page.findChildren<ClampedLabel*>()) {
    // The flag is cleared before the visibility check, so only the first label found can be the
    // title, even when it is hidden; later labels with empty text are left out of lines.
    const bool title = std::exchange(first, false);  // the application bar's comes first
    if (!label->isVisibleTo(&page)) continue;
    if (title)
      s.title = label->text();
    else if (!label->text().isEmpty())
      s.lines << label->text();
  }
  // When several icons or bars are visible, the last one found wins; any visible spinner sets the
  // flag.
  for (auto* icon : page.findChildren<IconLabel*>())
    if (icon->isVisibleTo(&page)) s.icon = icon->name();
  for (auto* spinner : page.findChildren<ProgressSpinner*>())
    if (spinner->isVisibleTo(&page)) s.spinner = true;
  for (auto* bar : page.findChildren<QProgressBar*>()) {
    if (!bar->isVisibleTo(&page)) continue;
    s.bar = true;
    // Equal minimum and maximum mean a busy bar with no value; otherwise the position is scaled,
    // e.g. range 0..1000 at 250 gives 0.25, and the division never sees zero.
    s.barBusy = bar->minimum() == bar->maximum();
    if (!s.barBusy) s.barAt = double(bar->value() - bar->minimum()) / (bar->maximum() - bar->minimum());
  }
  for (auto* button : page.findChildren<Button*>()) {
    // Icon-only buttons such as the back arrow are skipped, so button holds the last visible text
    // button.
    if (!button->isVisibleTo(&page) || button->isIconOnly()) continue;
    s.button = button->text();
    s.buttonFilled = button->style() == Button::Style::filled;
  }
  return s;
}

// GoogleTest finds this through argument lookup; a screen prints as e.g. "sending [Dosya gönder →
// Ofis] | Gönderiliyor (1/2) | rapor.pdf bar=busy button=İptal(text)", and a bar position prints
// with six decimals from std::to_string.
void PrintTo(const Screen& s, std::ostream* out) {
  *out << viewName(s.view) << " [" << s.title.toStdString() << "]";
  for (const QString& l : s.lines) *out << " | " << l.toStdString();
  if (!s.icon.isEmpty()) *out << " icon=" << s.icon.toStdString();
  if (s.spinner) *out << " spinner";
  if (s.bar) *out << (s.barBusy ? " bar=busy" : " bar=" + std::to_string(s.barAt));
  *out << " button=" << s.button.toStdString() << (s.buttonFilled ? "(filled)" : "(text)");
}

// Polls every 5 ms; part i goes once *allowed exceeds i, so allowed 1 releases part 0 only and 3
// releases three parts. The coroutine holds its own reference to allowed, which lets a test see
// through use_count when the stream is destroyed.
FileTransfer::ByteStream steppedBytes(QList<QByteArray> parts, std::shared_ptr<int> allowed) {
  for (int i = 0; i < parts.size(); ++i) {
    while (*allowed <= i) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    co_yield parts[i];
  }
}

void expectEnding(const Screen& screen, const QStringList& lines, const QString& icon) {
  EXPECT_EQ(screen.lines, lines);
  EXPECT_EQ(screen.icon, icon);
  EXPECT_EQ(screen.button, QStringLiteral("Kapat"));
  EXPECT_TRUE(screen.buttonFilled);
}

void QuickSendPageTest::TearDown() {
  // The page, and the session it holds, goes before the base fixture's own teardown runs.
  page.reset();
  ViewerSessionTest::TearDown();
}

QString QuickSendPageTest::open(QList<SendItem> items) {
  const QString id = host->registerHost();
  // An empty ID means registration failed; every early return gives an empty session ID, which
  // callers assert against.
  if (id.isEmpty()) return {};
  QuickSendPage::Options options;
  options.session = dependencies();
  options.session.files.confirmWait = confirmWait;
  options.timings = pageTimings;
  page = std::make_unique<QuickSendPage>(id, std::move(items), QStringLiteral("Dizüstü"), std::move(options));
  QObject::connect(page.get(), &QuickSendPage::changed, page.get(), [this] { screens.push_back(screenOf(*page)); });
  QObject::connect(page.get(), &QuickSendPage::closeRequested, page.get(), [this] { ++closeRequests; });
  // Recorded before show, so screens.front() is the page as first built, before any change.
  screens.push_back(screenOf(*page));
  page->resize(720, 520);
  page->show();
  auto request = host->waitFor("request");
  // The page must also reach waitingApproval, not just the host see the request, before the
  // request's "sid" is handed back.
  if (!request || !waitView(QuickSendPage::View::waitingApproval)) return {};
  return qstr((*request)["sid"].get<std::string>());
}

void QuickSendPageTest::approve(const QString& sid) {
  host->accept(sid);
  host->offer(sid, 0);
  // The "file" channel is looked up only after the offer, and its bytes are collected into
  // fileBytes in arrival order.
  auto file = host->channel("file");
  ASSERT_TRUE(file);
  QObject::connect(file.get(), &rtc::DataChannel::binaryMessage, file.get(),
                   [this](const QByteArray& b) { fileBytes << b; });
}

void QuickSendPageTest::confirm(const QString& name, qint64 size) {
  // Always reports the whole size as received for the named file.
  host->sendCtl(Json{{"t", "fok"}, {"name", sstr(name)}, {"got", size}, {"size", size}});
}

bool QuickSendPageTest::waitView(QuickSendPage::View view) {
  const bool reached = waitUntil([&] { return page->view() == view; });
  if (!reached) {
    std::ostringstream shown;
    PrintTo(screenOf(*page), &shown);
    ADD_FAILURE() << "wanted view " << viewName(view) << ", the page shows " << shown.str();
  }
  return reached;
}

bool QuickSendPageTest::waitHostGot(const char* type, size_t n) {
  return waitUntil([&] { return hostGot(type).size() >= n; });
}

// Requires got to equal bytes exactly, so it is called at a part boundary; it waits twice
// kNotifyEvery before raising allowed, so the next part's bytes fall outside the last report
// window and reach the screen.
void QuickSendPageTest::stepOnscreen(const std::shared_ptr<int>& allowed, qint64 bytes) {
  ASSERT_TRUE(waitUntil([&] {
    const auto file = page->session()->file();
    return file && file->got == bytes;
  }));
  // The transfer reports progress at most every kNotifyEvery: the next block after that shows.
  QElapsedTimer quiet;
  quiet.start();
  ASSERT_TRUE(waitUntil([&] { return quiet.elapsed() > 2 * FileTransfer::kNotifyEvery.count(); }));
  ++*allowed;
}

FakePeerConnection* QuickSendPageTest::pagePc() const {
  // Null when there is no page or session, and also when the session's peer connection is not a
  // FakePeerConnection.
  return page && page->session() ? qobject_cast<FakePeerConnection*>(page->session()->peerConnection()) : nullptr;
}

bool QuickSendPageTest::anyScreen(const std::function<bool(const Screen&)>& pred) const {
  // Looks over every screen recorded since open, not just the current one.
  return std::any_of(screens.begin(), screens.end(), pred);
}

}  // namespace kelo::test
