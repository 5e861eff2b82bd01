#pragma once

#include <functional>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/core/session/incoming_request.h"

namespace kelo {

class HostSession;
class InputServices;

// How the host answers a request without asking its user.
enum class Admission {
  trustedDevice,    // the viewer's device is trusted: accepted, elevated
  passwordMatched,  // the password proof matches: accepted, elevated
  refused,          // a password proof that does not match: refused silently
  ask,              // the host's user decides
};

// Who may enter this host: the rule, applied to every request of one
// HostSession. A request the rule leaves open becomes a question() for the
// user interface, which only answers it (approve or not, and whether to
// always allow that device); accepting, refusing and trusting the device are
// done here. A request the server withdraws before it is answered is
// withdrawn() and gets no answer.
class HostAdmission : public QObject {
  Q_OBJECT
 public:
  // Trusted device → trustedDevice; else a matching proof → passwordMatched;
  // else any proof → refused (whoever sent it claimed unattended access and
  // failed); else ask. Who claims nothing is asked about.
  static Admission rule(bool trustedDevice, bool proofGiven, bool proofMatches);

  struct Dependencies {
    std::function<QCoro::Task<bool>(QString deviceKey)> isTrusted;          // Identity::isTrusted
    std::function<QCoro::Task<bool>(QString proof)> checkPassword;          // Identity::checkPassword
    std::function<QCoro::Task<>(QString deviceKey, QString name)> trust;    // Identity::trust
    InputServices* input = nullptr;  // brings the program to the front before it asks; InputServices::channel()
  };

  // Follows the host's requests and withdrawals from now on; the host outlives it.
  explicit HostAdmission(HostSession& host, QObject* parent = nullptr);
  HostAdmission(HostSession& host, Dependencies dependencies, QObject* parent = nullptr);
  ~HostAdmission() override;

  // The user's answer to question(): accepted (not elevated; the device
  // trusted first when alwaysAllow) or refused. Nothing for a request that is
  // no longer waiting.
  QCoro::Task<> answer(QString sid, bool allow, bool alwaysAllow = false);
  // Drops every waiting question without answering it (the screen that asks is closing).
  void forget() { waiting_.clear(); }

 Q_SIGNALS:
  // The host's user decides; answer() with the request's sid.
  void question(const kelo::IncomingRequest& request);
  void withdrawn(const QString& sid);
  // Let in without asking (trustedDevice or passwordMatched), once accepted.
  void admitted(const kelo::IncomingRequest& request, kelo::Admission how);

 private:
  QCoro::Task<> decide(IncomingRequest request);
  void onWithdrawn(const QString& sid);

  QPointer<HostSession> host_;
  Dependencies deps_;
  QHash<QString, IncomingRequest> waiting_;  // by sid: decided by the rule or asked, not yet answered
};

}  // namespace kelo

Q_DECLARE_METATYPE(kelo::Admission)
