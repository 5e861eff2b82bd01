/*
 * A test fixture that puts a ViewerPage in its own window, with a scripted host and fakes for
 * timers, storage, clipboard and capture. MemoryRecents keeps recent connections in a map.
 * FrameSource turns a picture into a GStreamer sample on a track that feeds the page's renderer.
 * The fixture starts the signal server once and leaves it running until a global environment stops
 * it after every suite. It builds a fresh host and window for each test, and request() then
 * connectPage() walk the page from registration to an open "ctl" channel. TearDown removes the
 * page, then waits for its signal clients to close before dropping the host.
 */
#include <gst/gst.h>
#include <gst/video/video.h>

#include "tests/ui/viewer_page/page_fixture.h"

#include <QApplication>
#include <QVBoxLayout>
#include <cstring>

#include "app/core/protocol/input_msg.h"
#include "app/ui/kelo_theme.h"

#include "app/ui/widgets/notices.h"
#include "rtc/media_stream.h"
#include "rtc/track_gst.h"
#include "tests/ui/viewer/input_log.h"

namespace kelo::test {

// --- recents --------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> MemoryRecents::read(QString key) {
  // Only a missing key gives nullopt; any stored text, empty included, reads back as written.
  if (!values.contains(key)) co_return std::nullopt;
  co_return values.value(key);
}

QCoro::Task<> MemoryRecents::write(QString key, QString text) {
  values.insert(key, text);
  co_return;
}

// --- frames ---------------------------------------------------------------------------

FrameSource::FrameSource(rtc::VideoRenderer* renderer) : renderer_(renderer) {
  // GStreamer must be initialised before buffers and caps are made; repeated calls do nothing
  // further.
  gst_init(nullptr, nullptr);
  track_ = std::make_shared<rtc::TrackGst>(QStringLiteral("video"), true, QVariantMap{});
  auto stream = std::make_shared<rtc::MediaStream>(QStringLiteral("test-frames"));
  // The track sits in a stream that is set as the renderer's source, so samples delivered to the
  // track reach the renderer.
  stream->addTrack(track_);
  renderer_->setSrcObject(stream);
}

FrameSource::~FrameSource() = default;

bool FrameSource::show(QSize size) {
  QImage grey(size, QImage::Format_RGB32);
  grey.fill(QColor(0x40, 0x40, 0x40));
  return show(grey);
}

bool FrameSource::show(const QImage& picture) {
  // The count is taken before delivery, so the wait below responds to this frame and not to an
  // earlier one.
  const qint64 before = renderer_->framesRendered();
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  GstVideoInfo info;
  // For BGRx each pixel is 4 bytes, so for a 1280×720 frame info.size is the stride times 720
  // rows.
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGRx, guint(rgb.width()), guint(rgb.height()));
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, info.size, nullptr);
  // Qt's RGB32 is BGRx in memory on this little-endian machine; rows are copied at the frame's stride.
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  for (int y = 0; y < rgb.height(); ++y)
    memcpy(map.data + y * GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), rgb.constScanLine(y), size_t(rgb.width()) * 4);
  gst_buffer_unmap(buffer, &map);
  GstCaps* caps = gst_video_info_to_caps(&info);
  GstSample* sample = gst_sample_new(buffer, caps, nullptr, nullptr);
  static_cast<rtc::TrackGst*>(track_.get())->deliver(sample);
  // The sample keeps its own references to the buffer and caps, so all three local references are
  // released here.
  gst_sample_unref(sample);
  gst_caps_unref(caps);
  gst_buffer_unref(buffer);
  // Gives false if the renderer's count does not rise before waitUntil gives up.
  return waitUntil([&] { return renderer_->framesRendered() > before; });
}

namespace {
// The server is this program's alone: it ends with the program's tests.
class ServerEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { SignalServerEnvironment::instance().stop(); }
};
// gtest owns the environment, and its TearDown runs once after all tests.
[[maybe_unused]] const auto* const kServerEnvironment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);
}  // namespace

// --- the fixture ----------------------------------------------------------------------

void ViewerPageTest::SetUpTestSuite() {
  auto& env = SignalServerEnvironment::instance();
  // Only the first suite starts the server; later suites find it running.
  if (!env.running()) {
    ASSERT_TRUE(env.start()) << "kelo-signal did not start";
  }
}

void ViewerPageTest::SetUp() {
  ASSERT_TRUE(SignalServerEnvironment::instance().running());
  ASSERT_TRUE(downloads.isValid());
  KeloTheme::light().applyTo(*qApp);
  // Each test gets its own recents storage; TearDown sets it back to null.
  RecentsStore::setStorage(recents);
  peers.joinPairs = true;
  host = std::make_unique<ScriptedHost>();
  window = std::make_unique<QWidget>();
  auto* column = new QVBoxLayout(window.get());
  column->setContentsMargins(0, 0, 0, 0);
  window->resize(1000, 700);
  window->show();
  window->activateWindow();
  QApplication::setActiveWindow(window.get());
  // Fails the test unless the window really becomes active.
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }));
}

void ViewerPageTest::TearDown() {
  // Deleting a null QPointer does nothing, so tests that never opened a page get here too.
  delete page.data();
  window.reset();
  // Sessions that went with their pages still post their "bye" and close their clients.
  EXPECT_TRUE(waitUntil([&] {
    // A QPointer becomes null when its client is deleted, so this waits for every client the pages
    // created.
    return std::all_of(clients.begin(), clients.end(), [](const QPointer<SignalClient>& c) { return c.isNull(); });
  }));
  host.reset();
  RecentsStore::setStorage(nullptr);
}

ViewerPage::Environment ViewerPageTest::environment() {
  ViewerPage::Environment env;
  env.session.clipboard = clipboard;
  env.session.capture = capture.get();
  env.session.deviceKey = []() -> QCoro::Task<QString> { co_return QStringLiteral("VIEWER-DEVICE-KEY"); };
  env.session.reportUsage = [](std::chrono::milliseconds) {};
  // The page owns each client it asks for, and the fixture only watches it through a QPointer.
  env.session.signalClient = [this] {
    auto client = std::make_unique<SignalClient>();
    clients << client.get();
    return client;
  };
  env.session.files.folders.downloads = downloads.path();
  env.session.files.folders.temp = downloads.path();
  env.clock = timers.timers();
  env.now = [this] { return timers.now(); };
  env.toggleFullScreen = [this]() -> QCoro::Task<bool> { co_return fullScreenAnswer; };
  env.pickFiles = [this](QWidget*) -> QCoro::Task<QStringList> { co_return pickedFiles; };
  return env;
}

ViewerPage* ViewerPageTest::openPage(bool withCallbacks) {
  ViewerPage::Callbacks callbacks;
  if (withCallbacks) {
    callbacks.onClose = [this] { ++closes; };
    callbacks.onRestart = [this](std::optional<QDateTime> deadline) { restarts << deadline; };
    callbacks.onHostName = [this](const QString& name) { hostNames << name; };
  }
  // Adding the page to the layout makes it a child of the window.
  page = new ViewerPage(host->id(), QStringLiteral("Dizüstü"), std::nullopt, std::nullopt, std::move(callbacks),
                        environment());
  window->layout()->addWidget(page);
  return page;
}

QString ViewerPageTest::request() {
  // An empty sid means failure at any step.
  if (host->registerHost().isEmpty()) return {};
  openPage();
  auto r = host->waitFor("request");
  if (!r || !waitState(ViewerState::waitingApproval)) return {};
  return qstr((*r)["sid"].get<std::string>());
}

QString ViewerPageTest::connectPage(int videoWidth) {
  const QString sid = request();
  if (sid.isEmpty()) return {};
  host->accept(sid);
  host->offer(sid, videoWidth);
  if (!waitState(ViewerState::connected)) return {};
  // The connected state does not mean the host's "ctl" channel is open, so input sent before this
  // wait could be missed.
  if (!waitUntil([&] {
        auto c = host->channel("ctl");
        return c && c->readyState() == rtc::DataChannelState::open;
      }))
    return {};
  return sid;
}

bool ViewerPageTest::waitState(ViewerState state) {
  const bool ok = waitUntil([&] { return page && page->session().state() == state; });
  if (!ok)
    ADD_FAILURE() << "viewer state " << (page ? int(page->session().state()) : -1) << ", wanted " << int(state)
                  << "; error: " << (page ? page->session().error().value_or(QString()).toStdString() : "");
  return ok;
}

QStringList ViewerPageTest::takeInput() {
  QStringList out;
  const std::vector<Json> all = host->received("ctl");
  // Starts after the last batch taken: with 5 messages and inputTaken 3, only messages 3 and 4 are
  // checked. Non-input messages are skipped but still counted as taken.
  for (size_t i = inputTaken; i < all.size(); ++i)
    if (all[i].is_object() && InputMsg::isInputType(qstr(all[i].value("t", "")))) out << brief(all[i]);
  inputTaken = all.size();
  return out;
}

}  // namespace kelo::test
