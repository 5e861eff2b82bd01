#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/core/session/viewer_session.h"
#include "app/ui/send_item.h"


class QStackedLayout;

namespace kelo {

class Button;
class ClampedLabel;
class IconButton;
class IconLabel;

class ProgressSpinner;
namespace quick_send {
class LinearProgress;
}  // namespace quick_send

// Delivers a set of files to another computer without a screen session: the
// page opens a file-only ViewerSession of its own to the host's ID, waits for
// the host's user to approve, sends the items one after another, waits for the
// host's confirmation of each, and hangs up.
//
// connecting --"pending"--> waiting for approval --file channel open--> sending
// sending --all confirmed--> finished (hung up after a short pause)
// sending --a file that did not arrive (not sent, not saved, no answer)--> failed
// any --the session ends before the sending ended--> ended
//
// The page owns its session from its start to its disposal. Closing the page
// (its back arrow, Escape, or the button under the status) asks the owner to
// remove it (closeRequested) and disposes it at once: the session is hung up
// and released, which also cancels a transfer that is still running, and a
// sending still under way stops at its next step without touching the page.
class QuickSendPage : public QWidget {
  Q_OBJECT
 public:
  struct Timings {
    std::chrono::milliseconds hangUpDelay{500};  // from the end of the sending to the hang-up
  };
  struct Options {
    ViewerSession::Dependencies session;  // the collaborators of the page's own session
    Timings timings;
  };

  // peerId: the host's nine digits; items: sent in this order; deviceName:
  // this computer's name, sent with the connection request. The session starts at once.
  QuickSendPage(QString peerId, QList<SendItem> items, QString deviceName, QWidget* parent = nullptr);
  QuickSendPage(QString peerId, QList<SendItem> items, QString deviceName, Options options,
                QWidget* parent = nullptr);
  ~QuickSendPage() override;
  QuickSendPage(const QuickSendPage&) = delete;
  QuickSendPage& operator=(const QuickSendPage&) = delete;

  const QString& peerId() const { return peerId_; }
  const QList<SendItem>& items() const { return items_; }
  const QString& deviceName() const { return deviceName_; }

  // What the page shows, for its owner and for tests.
  enum class View { connecting, waitingApproval, sending, finished, failed, ended };
  View view() const;
  // The page's own session; once the page is closed it is hung up and disposed, and kept until the page goes.
  ViewerSession* session() const { return session_.get(); }
  int index() const { return index_; }
  bool started() const { return started_; }
  bool done() const { return done_; }
  const std::optional<QString>& error() const { return error_; }
  bool disposed() const { return disposed_; }

  // Closes the page: disposes it and asks the owner to take it away.
  void closePage();

 Q_SIGNALS:
  // The page wants to leave the screen (its route is popped). Emitted once.
  void closeRequested();
  // What the page shows changed.
  void changed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void buildLayout();
  void onSessionChanged();
  // The session's queue reports a file; the first failure ends the sending.
  void onFileResult(const OutgoingFiles::Result& result);
  QCoro::Task<> finish();
  // Still on screen: neither disposed nor deleted.
  bool shown() const { return !disposed_; }
  void rebuild();
  void dispose();

  QString peerId_;
  QList<SendItem> items_;
  QString deviceName_;
  Timings timings_;
  std::unique_ptr<ViewerSession> session_;
  int index_ = 0;
  bool started_ = false;
  bool done_ = false;
  std::optional<QString> error_;
  int answered_ = 0;  // files the queue has reported
  QMetaObject::Connection changedSub_;
  QMetaObject::Connection resultSub_;
  bool disposed_ = false;
  bool closeAsked_ = false;

  // --- the widgets, one set per view of the status block ---
  ClampedLabel* title_ = nullptr;
  IconButton* back_ = nullptr;
  QStackedLayout* status_ = nullptr;
  QWidget* waitView_ = nullptr;
  ProgressSpinner* spinner_ = nullptr;
  ClampedLabel* waitText_ = nullptr;
  QWidget* sendView_ = nullptr;
  ClampedLabel* sendCount_ = nullptr;
  ClampedLabel* sendName_ = nullptr;
  quick_send::LinearProgress* progress_ = nullptr;
  ClampedLabel* sendBytes_ = nullptr;
  QWidget* endView_ = nullptr;
  IconLabel* endIcon_ = nullptr;
  ClampedLabel* endText_ = nullptr;
  ClampedLabel* endDetail_ = nullptr;
  Button* action_ = nullptr;
};

}  // namespace kelo
