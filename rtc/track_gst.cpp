/*
 * Moves a track's samples from where they are produced to where they are used. deliver() is called
 * on a producer thread, by the appsink callback or a FrameSource. It counts each sample and pushes
 * it to the FrameFeed consumers while the track is enabled. Consumers ask for frames through
 * FrameRequests, which releasePipeline disconnects before it destroys the source. The settings,
 * the counter, the feed and the requests each have a mutex of their own, because calls come from
 * several threads.
 */
#include "rtc/track_gst.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <QDateTime>
#include <QUuid>

namespace kelo::rtc {

int FrameFeed::add(Consumer consumer) {
  std::lock_guard lock(mutex_);
  int token = next_++;
  // Tokens count up from 1 and are not reused while the feed lives.
  consumers_[token] = std::move(consumer);
  return token;
}

void FrameFeed::remove(int token) {
  std::lock_guard lock(mutex_);
  consumers_.erase(token);
}

void FrameFeed::push(GstSample* sample) {
  std::lock_guard lock(mutex_);
  // Consumers run under the lock, which is what makes remove wait for a running call. A consumer
  // must not call add or remove on the same feed, since std::mutex is not recursive.
  for (auto& [token, consumer] : consumers_) consumer(sample);
}

void FrameRequests::request() {
  std::lock_guard lock(mutex_);
  // Calling ask_ under the lock makes disconnect wait for a running request, so the source cannot
  // be destroyed in the middle of one.
  if (ask_) ask_();
}

void FrameRequests::connect(std::function<void()> ask) {
  std::lock_guard lock(mutex_);
  ask_ = std::move(ask);
}

void FrameRequests::disconnect() {
  std::lock_guard lock(mutex_);
  ask_ = nullptr;
}

void FrameCounter::count(int width, int height) {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  std::lock_guard lock(mutex_);
  ++frames_;
  width_ = width;
  height_ = height;
  recent_.push_back(now);
  while (!recent_.empty() && recent_.front() <= now - 1000) recent_.pop_front();
}

double FrameCounter::framesPerSecond() const {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  std::lock_guard lock(mutex_);
  qint64 n = 0;
  // The count is taken against the current time, because pruning happens only in count(). The rate
  // therefore falls to 0 once frames stop.
  for (qint64 t : recent_)
    if (t > now - 1000) ++n;
  return double(n);
}

qint64 FrameCounter::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}
int FrameCounter::width() const {
  std::lock_guard lock(mutex_);
  return width_;
}
int FrameCounter::height() const {
  std::lock_guard lock(mutex_);
  return height_;
}

TrackGst::TrackGst(QString kind, bool remote, QVariantMap settings)
    : id_(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      kind_(std::move(kind)),
      remote_(remote),
      settings_(std::move(settings)) {}

TrackGst::~TrackGst() { releasePipeline(); }

QVariantMap TrackGst::getSettings() const {
  std::lock_guard lock(settingsMutex_);
  return settings_;
}

void TrackGst::setSetting(const QString& key, const QVariant& value) {
  std::lock_guard lock(settingsMutex_);
  settings_[key] = value;
}

namespace {
GstFlowReturn onCaptureSample(GstAppSink* sink, gpointer data) {
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_EOS;
  // Runs on the appsink's streaming thread. The pulled sample is released after deliver returns.
  static_cast<TrackGst*>(data)->deliver(sample);
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}
}  // namespace

void TrackGst::adoptPipeline(GstElement* pipeline) {
  // The pipeline's reference passes to this track.
  pipeline_ = GstRef<GstElement>::adopt(pipeline);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = onCaptureSample;
  // The pipeline is stopped before this track goes away (releasePipeline).
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
  // gst_bin_get_by_name returned a reference of our own. The pipeline keeps the sink alive.
  gst_object_unref(sink);
}

void TrackGst::adoptSource(std::unique_ptr<FrameSource> source) {
  source_ = std::move(source);
  // The raw pointer stays valid because releasePipeline disconnects the requests before it resets
  // source_.
  requests_->connect([source = source_.get()] { source->requestFrame(); });
}

void TrackGst::deliver(GstSample* sample) {
  if (ended_) return;
  if (kind_ == QLatin1String("video")) {
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(sample);
    if (caps && gst_video_info_from_caps(&info, caps)) {
      counter_.count(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
      // Only remote tracks record the size of the frames they receive in their settings.
      if (remote_) {
        std::lock_guard lock(settingsMutex_);
        settings_[QStringLiteral("width")] = GST_VIDEO_INFO_WIDTH(&info);
        settings_[QStringLiteral("height")] = GST_VIDEO_INFO_HEIGHT(&info);
      }
    }
  } else {
    // Samples that are not video are still counted, with a size of 0.
    counter_.count(0, 0);
  }
  // A disabled track still counts its frames but passes none to consumers.
  if (!enabled_) return;
  feed_->push(sample);
}

void TrackGst::releasePipeline() {
  // The requests are disconnected first, so no consumer can reach a source that is being
  // destroyed. The pipeline is then set to NULL, which stops the appsink callback that holds this
  // track's pointer.
  requests_->disconnect();
  source_.reset();
  if (!pipeline_) return;
  gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  pipeline_.reset();
}

void TrackGst::end() {
  // The exchange makes end run once: endedChanged is emitted only on the first call.
  if (ended_.exchange(true)) return;
  Q_EMIT endedChanged();
}

QCoro::Task<> TrackGst::stop() {
  releasePipeline();
  end();
  co_return;
}

}  // namespace kelo::rtc
