#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include <QString>
#include <qcoro/qcorotask.h>

#include "base/async.h"

namespace kelo {

// Handles items strictly one after another: each handler starts only when the
// one before it has finished, whether it succeeded or failed. A failure goes to
// onFailure and the chain goes on with the next item. Destroying the chain
// drops what still waits; a handler that is running then finishes on its own,
// so it must check, after each of its waits, that its owner still exists.
template <typename T>
class SerialChain {
 public:
  using Handler = std::function<QCoro::Task<>(T)>;
  using Failure = std::function<void(const std::exception&)>;

  SerialChain(Handler handler, Failure onFailure)
      : state_(std::make_shared<State>(std::move(handler), std::move(onFailure))) {}
  ~SerialChain() { state_->alive = false; }
  SerialChain(const SerialChain&) = delete;
  SerialChain& operator=(const SerialChain&) = delete;

  void push(T item) {
    state_->items.push_back(std::move(item));
    if (!state_->running) spawn(run(state_), QStringLiteral("serial chain"));
  }

 private:
  struct State {
    State(Handler h, Failure f) : handler(std::move(h)), onFailure(std::move(f)) {}
    Handler handler;
    Failure onFailure;
    std::deque<T> items;
    bool running = false;
    bool alive = true;
  };

  static QCoro::Task<> run(std::shared_ptr<State> state) {
    state->running = true;
    while (state->alive && !state->items.empty()) {
      T item = std::move(state->items.front());
      state->items.pop_front();
      try {
        co_await state->handler(std::move(item));
      } catch (const std::exception& e) {
        if (state->alive) state->onFailure(e);
      }
    }
    state->running = false;
  }

  std::shared_ptr<State> state_;
};

}  // namespace kelo
