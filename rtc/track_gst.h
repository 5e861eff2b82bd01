#pragma once

#include <gst/gst.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "rtc/gst_ref.h"
#include "rtc/media_stream_track.h"

namespace kelo::rtc {

// Hands every sample of a track to its consumers (senders, renderers) on the
// thread that produced it. remove() returns only when no call to that consumer
// is running, so a consumer may free its state right after.
class FrameFeed {
 public:
  using Consumer = std::function<void(GstSample*)>;
  int add(Consumer consumer);
  void remove(int token);
  void push(GstSample* sample);

 private:
  std::mutex mutex_;
  std::map<int, Consumer> consumers_;
  int next_ = 1;
};

// Counts frames to report frames per second and the last frame size.
class FrameCounter {
 public:
  void count(int width, int height);
  double framesPerSecond() const;
  qint64 frames() const;
  int width() const;
  int height() const;

 private:
  mutable std::mutex mutex_;
  std::deque<qint64> recent_;  // arrival times (ms) within the last second
  qint64 frames_ = 0;
  int width_ = 0;
  int height_ = 0;
};

// What produces a local track's frames on a thread of its own, instead of a
// pipeline: owned, and stopped, by the track.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Any thread: deliver a frame soon even when nothing changed, for a
  // consumer that has none yet or an encoder that must start over.
  virtual void requestFrame() = 0;
};

// Hands a consumer's request for a frame (FrameSource::requestFrame) to the
// track's source from any thread, and to nobody once the source is gone, so
// a consumer may keep it beyond the track's life.
class FrameRequests {
 public:
  void request();
  void connect(std::function<void()> ask);
  void disconnect();

 private:
  std::mutex mutex_;
  std::function<void()> ask_;
};

// A track backed by GStreamer: a capture it owns (a pipeline or a frame
// source), or samples a peer connection pushes into it. Local video is I420.
class TrackGst : public MediaStreamTrack {
  Q_OBJECT
 public:
  TrackGst(QString kind, bool remote, QVariantMap settings);
  ~TrackGst() override;

  QString id() const override { return id_; }
  QString kind() const override { return kind_; }
  bool enabled() const override { return enabled_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }
  bool remote() const override { return remote_; }
  bool ended() const override { return ended_; }
  QVariantMap getSettings() const override;
  QCoro::Task<> stop() override;

  // Takes the capture pipeline; its appsink named "sink" feeds this track.
  void adoptPipeline(GstElement* pipeline);
  // Takes the source that feeds this track (through deliver()).
  void adoptSource(std::unique_ptr<FrameSource> source);
  // How consumers ask this track's source for a frame.
  std::shared_ptr<FrameRequests> frameRequests() const { return requests_; }
  // Any thread: a produced sample (dropped while disabled or ended).
  void deliver(GstSample* sample);
  // Main thread: the track produces nothing more.
  void end();
  void setSetting(const QString& key, const QVariant& value);

  FrameFeed& feed() { return *feed_; }
  FrameCounter& counter() { return counter_; }

 private:
  void releasePipeline();

  QString id_;
  QString kind_;
  bool remote_;
  std::atomic<bool> enabled_{true};
  std::atomic<bool> ended_{false};
  mutable std::mutex settingsMutex_;
  QVariantMap settings_;
  std::shared_ptr<FrameFeed> feed_ = std::make_shared<FrameFeed>();
  FrameCounter counter_;
  GstRef<GstElement> pipeline_;
  std::shared_ptr<FrameRequests> requests_ = std::make_shared<FrameRequests>();
  std::unique_ptr<FrameSource> source_;
};

}  // namespace kelo::rtc
