#pragma once

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <tuple>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "base/async.h"

namespace kelo {

// `co_await SignalOrGone(object, &Type::signal);` resumes once the object
// emits the signal or is destroyed (on a later turn of the event loop), and at
// once when the object is already gone. Unlike waiting on the signal alone, a
// screen that closes meanwhile never leaves the waiting coroutine suspended.
//
// Several signals may be named (the first that comes resumes), and
// `.orAfter(limit)` resumes at the latest after `limit` as well, for a
// condition that no signal reports.
template <typename T, typename... Signals>
class SignalOrGone {
 public:
  SignalOrGone(T* object, Signals... signals) : object_(object), signals_(signals...) {}

  SignalOrGone& orAfter(std::chrono::milliseconds limit) {
    limit_ = limit;
    return *this;
  }

  bool await_ready() const { return object_.isNull(); }
  void await_suspend(std::coroutine_handle<> handle) {
    // Not a child of anything: it holds the connections until it has resumed
    // the waiter, and deleting it cuts them all.
    auto* links = new QObject;
    auto resume = [links, handle, done = std::make_shared<bool>(false)] {
      if (*done) return;
      *done = true;
      links->deleteLater();
      resumeOnNextTurn(handle);
    };
    T* object = object_.data();
    std::apply([&](auto... signal) { (QObject::connect(object, signal, links, resume), ...); }, signals_);
    QObject::connect(object, &QObject::destroyed, links, resume);
    if (limit_) QTimer::singleShot(*limit_, links, resume);
  }
  void await_resume() const {}

 private:
  QPointer<T> object_;
  std::tuple<Signals...> signals_;
  std::optional<std::chrono::milliseconds> limit_;
};

}  // namespace kelo
