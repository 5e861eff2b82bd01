#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <QPointer>

#include "app/core/session/incoming_request.h"

class QWidget;

namespace kelo {

class ApprovalDialog;

// The requests the host's user is asked about, one at a time: the earliest is
// on screen in the approval dialog, which says how many more wait behind it,
// and answering it brings the next. A flood of requests is a list of records
// and a number on screen, never a pile of dialogs.
//
// Each request is answered once, through the action it was added with:
// allowed or not, and whether "Bu cihaza her zaman izin ver" was ticked. A
// request that is withdrawn (on screen or waiting) or still open when the
// queue closes gets no answer.
class ApprovalQueue : public QObject {
  Q_OBJECT
 public:
  using Answer = std::function<void(const IncomingRequest& request, bool allow, bool alwaysAllow)>;

  // The dialogs open over the window that shows `over`.
  explicit ApprovalQueue(QWidget* over);
  ~ApprovalQueue() override;
  ApprovalQueue(const ApprovalQueue&) = delete;
  ApprovalQueue& operator=(const ApprovalQueue&) = delete;

  void add(const IncomingRequest& request, Answer answer);
  // The request left before it was answered (the viewer gave up).
  void withdraw(const QString& sid);
  // Closes the dialog and forgets every request, answering none.
  void close();

  // The dialog on screen, if it is the request's.
  ApprovalDialog* dialog(const QString& sid) const;
  ApprovalDialog* current() const { return dialog_; }
  // The session IDs of the requests not yet answered, the one on screen first.
  QStringList pending() const;

 private:
  struct Entry {
    IncomingRequest request;
    Answer answer;
  };
  void showNext();
  void onClosed(ApprovalDialog* dialog);

  QPointer<QWidget> over_;
  QList<Entry> waiting_;
  Entry shown_;
  QPointer<ApprovalDialog> dialog_;
  bool withdrawn_ = false;  // the request on screen left; its dialog closes unanswered
  bool closed_ = false;
};

}  // namespace kelo
