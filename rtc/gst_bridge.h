#pragma once

#include <gst/gst.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <QCoreApplication>
#include <QObject>

#include "base/async.h"
#include "rtc/types.h"

namespace kelo::rtc {

// Carries callbacks from GStreamer's threads to one object on the main thread.
// After detach() nothing more is posted, and what was posted but not run yet is
// dropped with the object (Qt discards queued calls to a deleted receiver).
class GstBridge {
 public:
  explicit GstBridge(QObject* target) : target_(target) {}

  void post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    if (target_) QMetaObject::invokeMethod(target_, std::move(fn), Qt::QueuedConnection);
  }
  // Runs fn with the target, on the main thread: the calling thread never
  // touches the target itself.
  template <typename T>
  void postTo(std::function<void(T&)> fn) {
    std::lock_guard lock(mutex_);
    if (!target_) return;
    QObject* target = target_;
    QMetaObject::invokeMethod(
        target, [target, fn = std::move(fn)] { fn(*static_cast<T*>(target)); }, Qt::QueuedConnection);
  }
  void detach() {
    std::lock_guard lock(mutex_);
    target_ = nullptr;
  }

 private:
  std::mutex mutex_;
  QObject* target_;
};

// Connects a GObject signal whose user data is a heap copy of a shared pointer,
// released by GLib once the handler is gone and no emission still runs it.
template <typename T>
gulong connectShared(gpointer instance, const char* signal, GCallback callback, std::shared_ptr<T> data) {
  return g_signal_connect_data(
      instance, signal, callback, new std::shared_ptr<T>(std::move(data)),
      [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<T>*>(p); }, GConnectFlags(0));
}

template <typename T>
T& sharedData(gpointer p) {
  return **static_cast<std::shared_ptr<T>*>(p);
}

// A GstPromise awaited from a coroutine: resumes on the main thread with the
// reply (a copy, owned by the awaiter) or throws its error. interrupt() ends the
// wait with an error (the connection closed).
class PromiseWait {
 public:
  struct State {
    std::mutex mutex;
    bool done = false;
    bool resumeWanted = false;
    std::coroutine_handle<> handle;
    GstStructure* reply = nullptr;
    std::string error;
    ~State() {
      if (reply) gst_structure_free(reply);
    }
    // Called with the mutex held.
    void finish() {
      done = true;
      if (handle) {
        auto h = handle;
        handle = {};
        resumeOnNextTurn(h);
      }
    }
  };

  PromiseWait() : state_(std::make_shared<State>()) {
    promise_ = gst_promise_new_with_change_func(
        [](GstPromise* promise, gpointer p) {
          auto& state = sharedData<State>(p);
          std::lock_guard lock(state.mutex);
          if (state.done) return;
          if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) {
            state.error = "the operation was interrupted";
          } else if (const GstStructure* r = gst_promise_get_reply(promise)) {
            GError* err = nullptr;
            if (gst_structure_has_field(r, "error")) gst_structure_get(r, "error", G_TYPE_ERROR, &err, nullptr);
            if (err) {
              state.error = err->message;
              g_error_free(err);
            } else {
              state.reply = gst_structure_copy(r);
            }
          }
          state.finish();
        },
        new std::shared_ptr<State>(state_), [](gpointer p) { delete static_cast<std::shared_ptr<State>*>(p); });
  }
  ~PromiseWait() {
    if (promise_) gst_promise_unref(promise_);
  }
  PromiseWait(const PromiseWait&) = delete;
  PromiseWait& operator=(const PromiseWait&) = delete;

  GstPromise* promise() const { return promise_; }
  std::shared_ptr<State> state() const { return state_; }

  static void interrupt(const std::shared_ptr<State>& state) {
    std::lock_guard lock(state->mutex);
    if (state->done) return;
    state->error = "the peer connection is closed";
    state->finish();
  }

  struct Awaiter {
    State* state;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h) {
      std::lock_guard lock(state->mutex);
      if (state->done) return false;
      state->handle = h;
      return true;
    }
    const GstStructure* await_resume() {
      std::lock_guard lock(state->mutex);
      if (!state->error.empty()) throw RtcError(state->error);
      return state->reply;
    }
  };
  // co_await wait.reply(): the reply (null for replies without a structure),
  // owned by this object; throws the promise's error.
  Awaiter reply() { return Awaiter{state_.get()}; }

 private:
  std::shared_ptr<State> state_;
  GstPromise* promise_ = nullptr;
};

}  // namespace kelo::rtc
