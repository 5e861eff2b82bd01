#pragma once

#include "app/core/session/incoming_request.h"
#include "app/ui/widgets/dialog.h"

namespace kelo {

class CheckBox;
class ClampedLabel;

// Asks the host's user whether a viewer may connect (or send files), one
// request at a time (ApprovalQueue holds the others). It must be
// answered: tapping outside does not close it. "İzin ver" answers true and
// "Reddet" false. A request from a known device key that is not file-only offers
// "Bu cihaza her zaman izin ver"; whether it was ticked is read after the answer.
class ApprovalDialog : public Dialog {
  Q_OBJECT
 public:
  ApprovalDialog(QWidget* over, const IncomingRequest& request);

  const IncomingRequest& request() const { return request_; }
  // The always-allow box; nullptr when the request does not offer it.
  CheckBox* alwaysAllowBox() const { return alwaysAllow_; }
  bool alwaysAllow() const;
  Button* allowButton() const { return actions().value(1); }
  Button* refuseButton() const { return actions().value(0); }
  // How many more requests wait behind this one; said under the request while there are any.
  void setWaiting(int count);
  int waiting() const { return waiting_; }
  ClampedLabel* waitingLabel() const { return waitingLabel_; }

 private:
  IncomingRequest request_;
  CheckBox* alwaysAllow_ = nullptr;
  ClampedLabel* waitingLabel_;
  int waiting_ = 0;
};

}  // namespace kelo
