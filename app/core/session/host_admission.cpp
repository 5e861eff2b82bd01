/*
 * Decides the incoming viewer requests that HostSession reports. decide checks device trust and
 * password proof through replaceable dependencies and accepts or rejects by itself when rule() is
 * clear. Otherwise it calls bringToFront on the input channel and emits question, and answer
 * settles the request later. Pending requests stay in waiting_, keyed by sid, until an automatic
 * verdict, answer or a withdrawal removes them. Every step after an await re-checks that the
 * object and the request still exist.
 */
#include "app/core/session/host_admission.h"

#include "app/core/session/host_session.h"
#include "app/core/identity/identity.h"
#include "app/platform/input_services.h"
#include "base/async.h"

namespace kelo {

// Order matters: a trusted device is admitted even with a wrong proof. Untrusted with a
// non-matching proof gives refused, and untrusted with no proof gives ask.
Admission HostAdmission::rule(bool trustedDevice, bool proofGiven, bool proofMatches) {
  if (trustedDevice) return Admission::trustedDevice;
  if (proofGiven && proofMatches) return Admission::passwordMatched;
  if (proofGiven) return Admission::refused;
  return Admission::ask;
}

HostAdmission::HostAdmission(HostSession& host, QObject* parent) : HostAdmission(host, Dependencies{}, parent) {}

HostAdmission::HostAdmission(HostSession& host, Dependencies dependencies, QObject* parent)
    : QObject(parent), host_(&host), deps_(std::move(dependencies)) {
  // Registers Admission with Qt's meta-type system so it can be carried by queued signal
  // connections.
  qRegisterMetaType<kelo::Admission>();
  // Each dependency that is missing falls back to Identity or InputServices, so a caller can
  // supply any subset.
  if (!deps_.isTrusted) deps_.isTrusted = [](QString key) { return Identity::isTrusted(key); };
  if (!deps_.checkPassword) deps_.checkPassword = [](QString proof) { return Identity::checkPassword(proof); };
  if (!deps_.trust) deps_.trust = [](QString key, QString name) { return Identity::trust(key, name); };
  if (!deps_.input) deps_.input = &InputServices::channel();
  QObject::connect(&host, &HostSession::requests, this,
                   [this](const IncomingRequest& request) { spawn(decide(request), QStringLiteral("incoming request")); });
  QObject::connect(&host, &HostSession::cancelledRequests, this, &HostAdmission::onWithdrawn);
}

HostAdmission::~HostAdmission() = default;

QCoro::Task<> HostAdmission::decide(IncomingRequest request) {
  QPointer<HostAdmission> self(this);
  // Inserted before the first await, so a withdrawal that arrives during the checks removes it,
  // and the contains() check below notices.
  waiting_.insert(request.sid, request);
  const bool trusted = co_await deps_.isTrusted(request.deviceKey);
  if (!self) co_return;
  const bool proofGiven = !request.passwordProof.isEmpty();
  // The password is checked only when a proof was given, because && skips the await otherwise.
  const bool proofMatches = proofGiven && co_await deps_.checkPassword(request.passwordProof);
  if (!self || !host_) co_return;
  // Withdrawn while the rule was read: nothing more to answer.
  if (!waiting_.contains(request.sid)) co_return;

  const Admission verdict = rule(trusted, proofGiven, proofMatches);
  if (verdict == Admission::trustedDevice || verdict == Admission::passwordMatched) {
    waiting_.remove(request.sid);
    // Automatic admissions pass elevated=true, which answer() does not pass.
    co_await host_->accept(request, /*elevated=*/true);
    if (self) Q_EMIT admitted(request, verdict);
    co_return;
  }
  if (verdict == Admission::refused) {
    waiting_.remove(request.sid);
    host_->reject(request);
    co_return;
  }
  // The request stays in waiting_ for answer(). It is checked again after bringToFront, since a
  // withdrawal may have arrived during the await.
  co_await deps_.input->bringToFront();
  if (!self || !waiting_.contains(request.sid)) co_return;
  Q_EMIT question(request);
}

QCoro::Task<> HostAdmission::answer(QString sid, bool allow, bool alwaysAllow) {
  QPointer<HostAdmission> self(this);
  const auto found = waiting_.constFind(sid);
  // An unknown or already-settled sid is ignored, so a repeated answer does nothing.
  if (found == waiting_.constEnd() || !host_) co_return;
  const IncomingRequest request = *found;
  // Erased before any await, so a second answer for the same sid finds nothing.
  waiting_.erase(found);
  if (!allow) {
    host_->reject(request);
    co_return;
  }
  if (alwaysAllow) {
    // Trusting the device first means its later requests pass rule() as trustedDevice.
    co_await deps_.trust(request.deviceKey, request.viewerName);
    if (!self || !host_) co_return;
  }
  co_await host_->accept(request);
}

void HostAdmission::onWithdrawn(const QString& sid) {
  // withdrawn is emitted even for a sid that was no longer waiting.
  waiting_.remove(sid);
  Q_EMIT withdrawn(sid);
}

}  // namespace kelo
