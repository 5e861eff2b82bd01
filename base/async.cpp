/*
 * Holds the out-of-line helpers of the coroutine tools: a resume deferred to the event loop, and
 * the warnings that spawn writes under the kelo.base.async category.
 */
#include "base/async.h"
#include "base/outcome.h"

#include <QCoreApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAsync, "kelo.base.async")

namespace kelo {

void resumeOnNextTurn(std::coroutine_handle<> handle) {
  // The queued call runs the lambda only after control has returned to the event loop.
  QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

namespace detail {

void logSpawnFailure(const QString& what, std::exception_ptr error) {
  try {
    // Rethrowing recovers the exception's type, so a std::exception's message can be logged.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    qCWarning(lcAsync).noquote() << what << "failed:" << e.what();
  } catch (...) {
    qCWarning(lcAsync).noquote() << what << "failed with an unknown error";
  }
}

void logSpawnFailure(const QString& what, const QString& reason) {
  qCWarning(lcAsync).noquote() << what << "failed:" << reason;
}

}  // namespace detail
}  // namespace kelo
