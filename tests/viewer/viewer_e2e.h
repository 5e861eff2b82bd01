#pragma once

#include <memory>
#include <vector>

#include <QTemporaryDir>
#include <QTimer>

#include "app/core/session/host_session.h"
#include "app/core/session/viewer_session.h"
#include "rtc/video_renderer.h"
#include "tests/session/scripted_host_program.h"
#include "tests/viewer/viewer_fixture.h"

namespace kelo::test {

class ScreenPainter;

// A HostSession and a ViewerSession in one process, over kelo-signal and real
// peer connections; the host captures the private X server, whose content a
// timer keeps changing, and its "kelo/input" calls go to a recording handler.
class E2e : public ::testing::Test {
 public:
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 800;
  // A second display that the display-switch test adds, the program's last:
  // a virtual monitor over the right half of the screen.
  static constexpr int kSecondWidth = 640;
  static constexpr int kServerExpirySeconds = 6;
  static ScreenPainter* painter;

  // What the host does with a request.
  enum class Answer { accept, acceptElevated, reject, ignore };

 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<HostSession> makeHost();
  // A started host, registered; its ID.
  QString startHost();
  std::unique_ptr<ViewerSession> makeViewer(const QString& id, bool fileOnly = false);
  // Starts the viewer against the host and waits until it is connected.
  bool connectViewer(bool fileOnly = false);
  bool waitViewer(ViewerState state, std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Frames the viewer page's video view has shown so far.
  qint64 framesShown() const { return view.framesRendered(); }

  ScriptedHostProgram program;
  HostSession::Timings hostTimings;
  std::shared_ptr<TestClipboard> hostClipboard = std::make_shared<TestClipboard>();
  QTemporaryDir hostDownloads;
  std::unique_ptr<HostSession> host;
  QString hostId;
  Answer answer = Answer::accept;
  std::vector<IncomingRequest> requests;

  std::shared_ptr<TestClipboard> viewerClipboard = std::make_shared<TestClipboard>();
  QTemporaryDir viewerDownloads;
  std::unique_ptr<ViewerSession> viewer;
  QStringList viewerNotices;
  // What the viewer page does: shows the session's remote video.
  rtc::VideoRenderer view;

 private:
  QTimer paintTimer_;
  quint32 paintCounter_ = 0;
};

}  // namespace kelo::test
