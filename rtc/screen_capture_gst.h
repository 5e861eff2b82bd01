#pragma once

// GStreamer first: its headers use "signals" as an identifier.
#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <memory>
#include <thread>

#include "rtc/change_coalescer.h"
#include "rtc/frame_pacer.h"
#include "rtc/track_gst.h"
#include "x11/screen_grabber.h"

namespace kelo::rtc {

// A display as the frames of a local video track. A thread of its own waits
// for the X server to report a change on the display, then takes the
// picture (the pointer drawn in), converts it to I420 and delivers it to the
// track: as soon as the change is reported and its drawing has ended (see
// ChangeCoalescer), at most `fps` frames a second, and none while nothing
// changes. A frame is also taken at once on start
// and whenever one is asked for (a consumer that has none yet, an encoder
// that must start again with a key frame), changed or not.
class ScreenCaptureGst final : public FrameSource {
 public:
  // track: the track this feeds, which owns this capture and so outlives it.
  ScreenCaptureGst(std::unique_ptr<x11::ScreenGrabber> grabber, double fps, TrackGst* track);
  ~ScreenCaptureGst() override;

  void requestFrame() override;

 private:
  void run();
  void deliver(const x11::ScreenGrabber::Image& image);
  void wake();

  std::unique_ptr<x11::ScreenGrabber> grabber_;
  FramePacer pacer_;
  ChangeCoalescer coalescer_;
  TrackGst* track_;
  GstVideoInfo info_;
  GstCaps* caps_ = nullptr;
  GstBufferPool* pool_ = nullptr;
  int wake_ = -1;  // eventfd: a request, or the end
  std::atomic<bool> requested_{true};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kelo::rtc
