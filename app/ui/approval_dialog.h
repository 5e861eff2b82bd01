#pragma once

#include "app/core/incoming_request.h"
#include "app/ui/widgets/dialog.h"

namespace kelo {

class CheckBox;

// Asks the host's user whether a viewer may connect (or send files). It must be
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

 private:
  IncomingRequest request_;
  CheckBox* alwaysAllow_ = nullptr;
};

}  // namespace kelo
