#pragma once

#include <coroutine>
#include <exception>
#include <utility>

#include <QString>
#include <qcoro/qcorotask.h>

// Small tools for coroutines on Qt's event loop.
namespace kelo {

// Resumes a suspended coroutine from the event loop, never from inside the
// caller's stack (so that a finishing operation does not run its successor).
void resumeOnNextTurn(std::coroutine_handle<> handle);

// `co_await nextTurn();` continues on the next turn of the event loop.
struct NextTurn {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) const { resumeOnNextTurn(handle); }
  void await_resume() const noexcept {}
};
inline NextTurn nextTurn() { return {}; }

namespace detail {
// A coroutine that nobody awaits: it starts at once and frees itself at the end.
struct Detached {
  struct promise_type {
    Detached get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
};
void logSpawnFailure(const QString& what, std::exception_ptr error);
}  // namespace detail

// Starts a task without awaiting it. Its result is dropped; a failure is
// logged as "<what> failed: <error>" instead of vanishing.
template <typename T>
void spawn(QCoro::Task<T> task, QString what) {
  [](QCoro::Task<T> t, QString w) -> detail::Detached {
    try {
      co_await std::move(t);
    } catch (...) {
      detail::logSpawnFailure(w, std::current_exception());
    }
  }(std::move(task), std::move(what));
}

}  // namespace kelo
