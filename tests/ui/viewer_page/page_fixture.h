#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/core/recents/recents_store.h"
#include "app/ui/viewer/viewer_page.h"
#include "rtc/video_renderer.h"
#include "tests/support/fake_capture_sources.h"
#include "tests/ui/viewer/manual_timers.h"
#include "tests/viewer/viewer_fixture.h"

namespace kelo::test {

// The recent connections kept in memory.
class MemoryRecents : public RecentsStore::Storage {
 public:
  QMap<QString, QString> values;
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString text) override;
};

// Gives the session's renderer frames of a size, as a host's video would.
class FrameSource {
 public:
  explicit FrameSource(rtc::VideoRenderer* renderer);
  ~FrameSource();
  // Delivers one frame and waits until the renderer shows it.
  bool show(QSize size);
  // Delivers this picture as one frame and waits until the renderer shows it.
  bool show(const QImage& picture);

 private:
  rtc::VideoRenderer* renderer_;
  std::shared_ptr<rtc::MediaStreamTrack> track_;
};

// A ViewerPage in a window of its own, over a real kelo-signal, against a
// host the test plays (ScriptedHost) on in-memory peer connections.
class ViewerPageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  ViewerPage::Environment environment();
  // A page for the registered host, in the window; the callbacks record their calls.
  ViewerPage* openPage(bool withCallbacks = true);
  // Registers the host, opens the page and waits for the host's request; the sid.
  QString request();
  // The whole road to a connected page; the sid.
  QString connectPage(int videoWidth = 1280);
  bool waitState(ViewerState state);
  // Input messages the host got on "ctl" in short form ("kd 224", "mm 0.5 0.5"), taking them.
  QStringList takeInput();
  // Control messages of one type the host got on "ctl".
  std::vector<Json> ctl(const char* type) const { return host->receivedOfType("ctl", type); }

  FakePeerFactory peers;
  ManualTimers timers;  // the page's: reconnections after 30 s happen at once
  std::shared_ptr<MemoryRecents> recents = std::make_shared<MemoryRecents>();
  std::shared_ptr<TestClipboard> clipboard = std::make_shared<TestClipboard>();
  std::shared_ptr<FakeCaptureSources> capture = std::make_shared<FakeCaptureSources>();
  QTemporaryDir downloads;
  std::unique_ptr<ScriptedHost> host;
  std::unique_ptr<QWidget> window;
  QPointer<ViewerPage> page;
  QStringList pickedFiles;       // what the open-file dialog answers
  bool fullScreenAnswer = true;  // what the full-screen switch answers
  int closes = 0;
  QList<std::optional<QDateTime>> restarts;
  QStringList hostNames;
  size_t inputTaken = 0;
  QList<QPointer<SignalClient>> clients;  // the pages' own
};

}  // namespace kelo::test
