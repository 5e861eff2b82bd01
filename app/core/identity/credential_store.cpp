/*
 * Reads, writes and removes named secrets through QtKeychain jobs under one service name. Each
 * call creates a job, runs it to completion as a coroutine and maps its error code. A missing
 * entry is a normal outcome for read and remove. Every other error is logged and thrown as
 * CredentialStoreError, naming the item and a coarse reason but never the value.
 */
#include "app/core/identity/credential_store.h"

#include <memory>

#include <QLoggingCategory>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace kelo {

Q_LOGGING_CATEGORY(lcCredentials, "kelo.core.credentials")

namespace {

struct JobDeleter {
  void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};
template <typename J>
using JobPtr = std::unique_ptr<J, JobDeleter>;

template <typename J>
JobPtr<J> makeJob() {
  JobPtr<J> job(new J(QString::fromLatin1(CredentialStore::kService)));
  // Auto-delete is off so the job outlives its finished signal and its error and data stay
  // readable. JobDeleter then disposes of it with deleteLater when the JobPtr leaves scope.
  job->setAutoDelete(false);
  // Never fall back to a plain-text file when no Secret Service answers.
  job->setInsecureFallback(false);
  return job;
}

// Runs the job and resumes when it has finished. The start is posted so that the
// finished signal cannot fire before we wait for it.
QCoro::Task<> run(QKeychain::Job* job) {
  QTimer::singleShot(0, job, [job] { job->start(); });
  co_await qCoro(job, &QKeychain::Job::finished);
}

[[noreturn]] void fail(const char* what, const QString& name, const QKeychain::Job& job) {
  std::string reason;
  // A locked keyring and a refusal by the user both map to access denied; any other code gets the
  // generic reason.
  switch (job.error()) {
    case QKeychain::NoBackendAvailable: reason = "no Secret Service answers"; break;
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied: reason = "access denied (the keyring may be locked)"; break;
    default: reason = "Secret Service error"; break;
  }
  const std::string detail = job.errorString().toStdString();
  qCWarning(lcCredentials).noquote() << what << name << "failed:" << job.error() << job.errorString();
  throw CredentialStoreError("credential store: \"" + name.toStdString() + "\" " + what + ": " + reason +
                             (detail.empty() ? "" : " (" + detail + ")"));
}

}  // namespace

QCoro::Task<std::optional<QString>> CredentialStore::read(const QString& name) {
  auto job = makeJob<QKeychain::ReadPasswordJob>();
  job->setKey(name);
  co_await run(job.get());
  // A missing item is the only error that read treats as an answer rather than a failure.
  if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
  if (job->error() != QKeychain::NoError) fail("cannot be read", name, *job);
  co_return job->textData();
}

QCoro::Task<> CredentialStore::write(const QString& name, const QString& value) {
  auto job = makeJob<QKeychain::WritePasswordJob>();
  job->setKey(name);
  job->setTextData(value);
  co_await run(job.get());
  if (job->error() != QKeychain::NoError) fail("cannot be written", name, *job);
}

QCoro::Task<> CredentialStore::remove(const QString& name) {
  auto job = makeJob<QKeychain::DeletePasswordJob>();
  job->setKey(name);
  co_await run(job.get());
  if (job->error() == QKeychain::EntryNotFound) co_return;
  if (job->error() != QKeychain::NoError) fail("silinemedi", name, *job);
}

}  // namespace kelo
