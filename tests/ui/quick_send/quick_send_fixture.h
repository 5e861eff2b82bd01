#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/ui/quick_send_page.h"
#include "app/ui/send_item.h"
#include "tests/viewer/viewer_fixture.h"

namespace kelo::test {

// What the page shows, read off its visible widgets as a person sees them.
struct Screen {
  QuickSendPage::View view = QuickSendPage::View::connecting;
  QString title;
  QStringList lines;            // the status block's texts, top to bottom
  QString icon;                 // the status block's icon, if one shows
  bool spinner = false;         // a spinning progress indicator shows
  bool bar = false;             // the linear progress bar shows
  bool barBusy = false;         // it moves without a value
  double barAt = 0;             // else its position, 0..1
  QString button;
  bool buttonFilled = false;
};
Screen screenOf(const QuickSendPage& page);
void PrintTo(const Screen& screen, std::ostream* out);

// A content stream in parts that the test lets through: part i goes once *allowed is above i.
FileTransfer::ByteStream steppedBytes(QList<QByteArray> parts, std::shared_ptr<int> allowed);

// An ending screen (finished, failed, ended): these texts under this icon, and
// the filled button "Kapat".
void expectEnding(const Screen& screen, const QStringList& lines, const QString& icon);

// The quick-send page over a real kelo-signal, with the host played by the
// test (ScriptedHost: in-memory peer connections joined to the page's own).
class QuickSendPageTest : public ViewerSessionTest {
 protected:
  QuickSendPage::Timings pageTimings;
  // How long the page's session waits for the host's answer on a file.
  std::chrono::milliseconds confirmWait = FileTransfer::kConfirmWait;
  std::unique_ptr<QuickSendPage> page;
  std::vector<Screen> screens;  // every screen the page showed, in order
  int closeRequests = 0;
  QList<QByteArray> fileBytes;  // what reached the host's "file" channel

  void TearDown() override;

  // Registers the host and opens the page for it and these items; returns
  // the request's session ID once the page waits for approval.
  QString open(QList<SendItem> items);
  // The host's user approves: the host answers and opens its channels.
  void approve(const QString& sid);
  // The host confirms a saved file.
  void confirm(const QString& name, qint64 size);
  bool waitView(QuickSendPage::View view);
  // Waits until the host has seen `n` announcements ("fs") or ends ("fe").
  bool waitHostGot(const char* type, size_t n);
  std::vector<Json> hostGot(const char* type) const { return host->receivedOfType("ctl", type); }
  // Once `bytes` of the file are handed over and the transfer's progress
  // report window has passed, lets the next part of a stepped stream through,
  // so that the screen shows the bytes up to there.
  void stepOnscreen(const std::shared_ptr<int>& allowed, qint64 bytes);
  // The page's own peer connection.
  FakePeerConnection* pagePc() const;
  bool anyScreen(const std::function<bool(const Screen&)>& pred) const;
};

}  // namespace kelo::test
