/*
 * Shows incoming requests one dialog at a time over the window of `over_`. add appends an entry,
 * and opens a dialog only when none is on screen. showNext moves the earliest waiting entry into
 * shown_ and opens its ApprovalDialog. When that dialog's closed signal arrives, onClosed reads
 * the result, clears the shown state, queues showNext and calls the entry's answer unless
 * withdrawn_ is set. withdraw and close set withdrawn_ so that a dialog they close answers
 * nothing, and closed_ stops every later add and showNext.
 */
#include "app/ui/approval_queue.h"

#include <QWidget>

#include "app/ui/approval_dialog.h"
#include "base/async.h"

namespace kelo {

ApprovalQueue::ApprovalQueue(QWidget* over) : QObject(over), over_(over) {}

ApprovalQueue::~ApprovalQueue() { close(); }

void ApprovalQueue::add(const IncomingRequest& request, Answer answer) {
  if (closed_) return;
  waiting_.append(Entry{request, std::move(answer)});
  if (dialog_)
    dialog_->setWaiting(int(waiting_.size()));
  else
    showNext();
}

void ApprovalQueue::withdraw(const QString& sid) {
  // The shown request is no longer in waiting_; finishing its dialog with false lets onClosed
  // clear it, skip the answer and bring the next request.
  if (dialog_ && shown_.request.sid == sid) {
    withdrawn_ = true;
    if (dialog_->isOpen()) dialog_->finish(false);
    return;
  }
  const auto gone = std::remove_if(waiting_.begin(), waiting_.end(),
                                   [&sid](const Entry& e) { return e.request.sid == sid; });
  if (gone == waiting_.end()) return;
  waiting_.erase(gone, waiting_.end());
  if (dialog_) dialog_->setWaiting(int(waiting_.size()));
}

void ApprovalQueue::close() {
  if (closed_) return;
  closed_ = true;
  waiting_.clear();
  withdrawn_ = true;
  if (dialog_) dialog_->dismiss();
}

ApprovalDialog* ApprovalQueue::dialog(const QString& sid) const {
  return dialog_ && shown_.request.sid == sid ? dialog_.data() : nullptr;
}

QStringList ApprovalQueue::pending() const {
  QStringList out;
  if (dialog_ && dialog_->isOpen() && !withdrawn_) out << shown_.request.sid;
  for (const Entry& e : waiting_) out << e.request.sid;
  return out;
}

void ApprovalQueue::showNext() {
  if (closed_ || dialog_ || waiting_.isEmpty() || !over_) return;
  shown_ = waiting_.takeFirst();
  withdrawn_ = false;
  auto* dialog = new ApprovalDialog(over_, shown_.request);
  dialog->setWaiting(int(waiting_.size()));
  dialog_ = dialog;
  connect(dialog, &ModalLayer::closed, this, [this, dialog] { onClosed(dialog); });
  spawn(dialog->ask(), QStringLiteral("approval dialog"));
}

void ApprovalQueue::onClosed(ApprovalDialog* dialog) {
  if (dialog != dialog_) return;
  const Entry answered = std::exchange(shown_, {});
  // A dialog that closes without any result counts as a refusal.
  const bool allow = dialog->result() && dialog->result()->toBool();
  const bool alwaysAllow = dialog->alwaysAllow();
  const bool withdrawn = std::exchange(withdrawn_, false);
  // All state is reset before the answer runs, so the answer may add or withdraw requests without
  // meeting this one.
  dialog_ = nullptr;
  // The next request shows once this dialog's close has run to its end.
  QMetaObject::invokeMethod(this, &ApprovalQueue::showNext, Qt::QueuedConnection);
  if (!withdrawn && answered.answer) answered.answer(answered.request, allow, alwaysAllow);
}

}  // namespace kelo
