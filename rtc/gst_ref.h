#pragma once

#include <gst/gst.h>

#include <utility>

namespace kelo::rtc {

// Owns one reference of a GObject (an element, pad, transceiver, data
// channel, ICE agent…) and drops it when destroyed. Move-only, so a class
// that holds one cannot be copied into a second owner of the same reference.
template <typename T>
class GstRef {
 public:
  GstRef() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  static GstRef adopt(T* object) { return GstRef(object); }
  // Adds a reference of its own (a borrowed pointer).
  static GstRef share(T* object) { return GstRef(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }

  ~GstRef() { reset(); }
  GstRef(GstRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GstRef& operator=(GstRef&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  GstRef(const GstRef&) = delete;
  GstRef& operator=(const GstRef&) = delete;

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (object_) g_object_unref(std::exchange(object_, nullptr));
  }

 private:
  explicit GstRef(T* object) : object_(object) {}
  T* object_ = nullptr;
};

}  // namespace kelo::rtc
