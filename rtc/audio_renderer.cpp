/*
 * Plays a stream's audio tracks through one GStreamer pipeline per renderer (appsrc, audioconvert,
 * audioresample, optional echo probe, sink), pushing every sample each track's feed delivers into
 * that appsrc. setSrcObject first drops the previous Playback, then builds the pipeline and
 * registers one feed callback per TrackGst track. Playback owns the pipeline, the appsrc and the
 * feed tokens, and its destructor undoes all of them. The named echo probe goes only into a
 * pipeline built while g_playbackProbes is zero.
 */
#include <gst/gst.h>
#include <gst/app/gstappsrc.h>

#include "rtc/audio_renderer.h"

#include <atomic>

#include "rtc/gst_ref.h"
#include "rtc/rtc_log.h"
#include "rtc/track_gst.h"
#include "rtc/webrtc.h"

namespace kelo::rtc {

// Playback pipelines holding the named echo probe (read by WebRTC::echoProbeName).
int g_playbackProbes = 0;

struct AudioRenderer::Playback {
  GstRef<GstElement> pipeline;
  GstRef<GstElement> appsrc;
  // Shared with every feed callback, so each callback keeps the counter alive; buffersPlayed reads
  // it.
  std::shared_ptr<std::atomic<qint64>> played = std::make_shared<std::atomic<qint64>>(0);
  struct Feed {
    std::shared_ptr<MediaStreamTrack> track;
    int token;
  };
  QList<Feed> feeds;
  bool probe = false;

  // Feeds are removed before the pipeline goes to NULL, so no callback pushes into an appsrc that
  // is shutting down. The count drops only if this playback took the probe, so the next pipeline
  // can take it.
  ~Playback() {
    for (const Feed& f : feeds) dynamic_cast<TrackGst*>(f.track.get())->feed().remove(f.token);
    if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (probe) --g_playbackProbes;
  }
};

AudioRenderer::AudioRenderer(QObject* parent) : QObject(parent) {}

AudioRenderer::~AudioRenderer() { dispose(); }

QCoro::Task<> AudioRenderer::initialize() {
  // gst_init runs only when WebRTC has not already initialised GStreamer.
  if (!WebRTC::initialized()) gst_init(nullptr, nullptr);
  co_return;
}

qint64 AudioRenderer::buffersPlayed() const { return playback_ ? playback_->played->load() : 0; }

void AudioRenderer::detach() {
  playback_.reset();
  stream_.reset();
}

void AudioRenderer::dispose() { detach(); }

void AudioRenderer::setSrcObject(std::shared_ptr<MediaStream> stream) {
  detach();
  stream_ = std::move(stream);
  if (!stream_ || stream_->getAudioTracks().isEmpty()) return;
  QString sink = QString::fromLocal8Bit(qgetenv("KELO_AUDIO_SINK"));
  if (sink.isEmpty()) sink = QStringLiteral("autoaudiosink");
  // Only one pipeline may hold the probe, because its element name must stay unique.
  const bool probe = g_playbackProbes == 0;
  // With no KELO_AUDIO_SINK and no probe held yet, this gives "appsrc … ! audioresample !
  // webrtcechoprobe name=kelo-echo-probe ! autoaudiosink".
  const QString description =
      QStringLiteral("appsrc name=src is-live=true format=time do-timestamp=true ! audioconvert ! audioresample ! %1 %2")
          .arg(probe ? QStringLiteral("webrtcechoprobe name=kelo-echo-probe !") : QString(), sink);
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
  // gst_parse_launch can return a pipeline and also set an error. Both cases count as failure
  // here, and such a pipeline is unreferenced.
  if (!pipeline || error) {
    qCWarning(lcRtc) << "no audio playback:" << (error ? error->message : "");
    g_clear_error(&error);
    if (pipeline) gst_object_unref(pipeline);
    return;
  }
  playback_ = std::make_unique<Playback>();
  playback_->pipeline = GstRef<GstElement>::adopt(pipeline);
  playback_->probe = probe;
  if (probe) ++g_playbackProbes;
  playback_->appsrc = GstRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(pipeline), "src"));
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
    qCWarning(lcRtc) << "audio playback does not start";
  for (const auto& t : stream_->getAudioTracks()) {
    auto* track = dynamic_cast<TrackGst*>(t.get());
    if (!track) continue;
    // A raw pointer is enough here, because the Playback destructor removes this feed before it
    // releases the appsrc.
    GstElement* appsrc = playback_->appsrc.get();  // the playback outlives its feeds
    auto played = playback_->played;
    int token = track->feed().add([appsrc, played](GstSample* sample) {
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      if (!buffer) return;
      // Caps are taken from each sample, so the appsrc follows any format change in the track.
      gst_app_src_set_caps(GST_APP_SRC(appsrc), gst_sample_get_caps(sample));
      GstBuffer* copy = gst_buffer_copy(buffer);
      // Timestamps are cleared so that do-timestamp restamps each buffer with the playback
      // pipeline's clock when it arrives.
      GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
      GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
      gst_app_src_push_buffer(GST_APP_SRC(appsrc), copy);
      ++*played;
    });
    playback_->feeds << Playback::Feed{t, token};
  }
}

}  // namespace kelo::rtc
