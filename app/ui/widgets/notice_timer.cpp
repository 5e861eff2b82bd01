#include "app/ui/widgets/notice_timer.h"

namespace kelo {

QtNoticeTimer::QtNoticeTimer() {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
    // The callback may start the timer again, so it runs from a copy.
    auto fire = std::move(fire_);
    fire_ = nullptr;
    if (fire) fire();
  });
}

void QtNoticeTimer::start(std::chrono::milliseconds after, std::function<void()> fire) {
  fire_ = std::move(fire);
  timer_.start(after);
}

void QtNoticeTimer::stop() {
  timer_.stop();
  fire_ = nullptr;
}

}  // namespace kelo
