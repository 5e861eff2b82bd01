#pragma once

#include <coroutine>
#include <memory>

#include <QObject>
#include <QPointer>

#include "base/async.h"

namespace kelo {

// `co_await SignalOrGone(object, &Type::signal);` resumes once the object
// emits the signal or is destroyed (on a later turn of the event loop), and at
// once when the object is already gone. Unlike waiting on the signal alone, a
// screen that closes meanwhile never leaves the waiting coroutine suspended.
template <typename T, typename Signal>
class SignalOrGone {
 public:
  SignalOrGone(T* object, Signal signal) : object_(object), signal_(signal) {}
  bool await_ready() const { return object_.isNull(); }
  void await_suspend(std::coroutine_handle<> handle) {
    struct Links {
      QMetaObject::Connection fired, gone;
      bool done = false;
    };
    auto links = std::make_shared<Links>();
    auto resume = [links, handle] {
      if (links->done) return;
      links->done = true;
      QObject::disconnect(links->fired);
      QObject::disconnect(links->gone);
      resumeOnNextTurn(handle);
    };
    links->fired = QObject::connect(object_.data(), signal_, resume);
    links->gone = QObject::connect(object_.data(), &QObject::destroyed, resume);
  }
  void await_resume() const {}

 private:
  QPointer<T> object_;
  Signal signal_;
};

}  // namespace kelo
