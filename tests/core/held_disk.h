#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kelo::test {

// A disk that takes nothing while it is held: gate(), called by the file
// writer's thread before each write, blocks until release(). A watchdog
// releases it after `limit`, so that a test whose event loop never comes back
// (as when a full write queue held it) fails instead of hanging.
class HeldDisk {
 public:
  explicit HeldDisk(std::chrono::seconds limit)
      : watchdog_([this, limit] {
          std::unique_lock lock(mutex_);
          released_.wait_for(lock, limit, [this] { return !held_; });
          held_ = false;
          released_.notify_all();
        }) {}
  ~HeldDisk() {
    release();
    watchdog_.join();
  }
  HeldDisk(const HeldDisk&) = delete;
  HeldDisk& operator=(const HeldDisk&) = delete;

  std::function<void()> gate() {
    return [this] {
      std::unique_lock lock(mutex_);
      released_.wait(lock, [this] { return !held_; });
    };
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }
  bool held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }

  // Releases the disk when it goes out of scope. Declared after the writer
  // that waits on the gate, it frees the writer's thread before the writer is
  // destroyed, however the test ends.
  struct ReleaseOnExit {
    HeldDisk* disk;
    ~ReleaseOnExit() { disk->release(); }
  };
  ReleaseOnExit releaseOnExit() { return ReleaseOnExit{this}; }

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = true;
  std::thread watchdog_;  // last: it starts once the rest is made
};

}  // namespace kelo::test
