#pragma once

#include <optional>
#include <utility>

#include <QString>

#include "base/async.h"

namespace kelo {

// What an operation at a seam gives back when its failure is the caller's to
// decide on: the value, or the reason there is none (English, for the log).
// Outcome<> is "done" or the reason it was not.
template <typename T = void>
class [[nodiscard]] Outcome {
 public:
  Outcome(T value) : value_(std::move(value)) {}  // NOLINT: a value is a success
  static Outcome failure(QString reason) {
    Outcome o;
    o.reason_ = std::move(reason);
    return o;
  }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return &*value_; }
  // Empty on success.
  const QString& reason() const { return reason_; }

 private:
  Outcome() = default;
  std::optional<T> value_;
  QString reason_;
};

template <>
class [[nodiscard]] Outcome<void> {
 public:
  Outcome() = default;  // done
  static Outcome failure(QString reason) {
    Outcome o;
    o.failed_ = true;
    o.reason_ = std::move(reason);
    return o;
  }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const QString& reason() const { return reason_; }

 private:
  bool failed_ = false;
  QString reason_;
};

namespace detail {
void logSpawnFailure(const QString& what, const QString& reason);
}  // namespace detail

// spawn() for an operation that reports its failure as an Outcome: a failure
// is logged as "<what> failed: <reason>", like an exception.
template <typename T>
void spawn(QCoro::Task<Outcome<T>> task, QString what) {
  [](QCoro::Task<Outcome<T>> t, QString w) -> detail::Detached {
    try {
      const Outcome<T> outcome = co_await std::move(t);
      if (!outcome) detail::logSpawnFailure(w, outcome.reason());
    } catch (...) {
      detail::logSpawnFailure(w, std::current_exception());
    }
  }(std::move(task), std::move(what));
}

}  // namespace kelo
