/*
 * Builds one GStreamer pipeline that encodes a local video track and decodes it again, and shows
 * the result as a new remote-flagged video track inside a fresh stream. The input track's feed
 * callback copies each sample into the pipeline's appsrc. The appsink callback hands each decoded
 * sample to the output track. The destructor undoes these steps in reverse order.
 */
#include <gst/gst.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <QUuid>
#include <mutex>
#include <stdexcept>

#include "rtc/codecs_gst.h"
#include "rtc/encode_loop.h"
#include "rtc/gst_ref.h"
#include "rtc/track_gst.h"

namespace kelo::rtc {

namespace {

class EncodeLoopGst : public EncodeLoop {
 public:
  // Throws RtcError if the track is not a TrackGst of kind "video", or if the joined send and
  // receive description does not parse.
  EncodeLoopGst(std::shared_ptr<MediaStreamTrack> track, const QString& name, int bitrate) {
    input_ = std::dynamic_pointer_cast<TrackGst>(track);
    if (!input_ || input_->kind() != QLatin1String("video")) throw RtcError("not a local video track");
    const QString description =
        codecs::sendBranch(QStringLiteral("video"), name, 96, bitrate) + QStringLiteral(" ! ") + codecs::receiveBranch(name);
    GError* error = nullptr;
    pipeline_ = GstRef<GstElement>::adopt(gst_parse_launch(description.toUtf8().constData(), &error));
    if (!pipeline_ || error) {
      QString text = QString::fromUtf8(error ? error->message : "");
      g_clear_error(&error);
      throw RtcError(text.toStdString());
    }
    output_ = std::make_shared<TrackGst>(QStringLiteral("video"), true, QVariantMap{});
    stream_ = std::make_shared<MediaStream>(QUuid::createUuid().toString(QUuid::WithoutBraces));
    stream_->addTrack(output_);
    // The encoder and decoder are looked up by the element names "sink" and "src" inside the
    // joined description.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_.get()), "sink");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* s, gpointer p) {
      GstSample* sample = gst_app_sink_pull_sample(s);
      if (!sample) return GST_FLOW_EOS;
      static_cast<TrackGst*>(p)->deliver(sample);
      gst_sample_unref(sample);
      return GST_FLOW_OK;
    };
    // The user data is a raw pointer with no destroy function; output_ outlives every callback
    // because the destructor stops the pipeline before output_ is released.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, output_.get(), nullptr);
    gst_object_unref(sink);
    appsrc_ = GstRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "src"));
    gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
    token_ = input_->feed().add([this](GstSample* sample) {
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      if (!buffer) return;
      // Caps are set again from every sample, so a change of frame size or format in the capture
      // reaches the encoder.
      gst_app_src_set_caps(GST_APP_SRC(appsrc_.get()), gst_sample_get_caps(sample));
      // The sample's buffer stays with the feed and push_buffer takes ownership of what it gets,
      // so a copy is pushed, carrying no timestamps or duration from the capture.
      GstBuffer* copy = gst_buffer_copy(buffer);
      GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
      GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
      GST_BUFFER_DURATION(copy) = GST_CLOCK_TIME_NONE;
      gst_app_src_push_buffer(GST_APP_SRC(appsrc_.get()), copy);
    });
    // Its first frame now, changed or not.
    input_->frameRequests()->request();
  }

  // The feed callback is removed first so nothing more is pushed into a pipeline going down. The
  // pipeline then stops so no decoded sample reaches output_, and only then does the output track
  // end.
  ~EncodeLoopGst() override {
    input_->feed().remove(token_);
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    output_->end();
  }

  std::shared_ptr<MediaStream> output() const override { return stream_; }

 private:
  std::shared_ptr<TrackGst> input_;
  std::shared_ptr<TrackGst> output_;
  std::shared_ptr<MediaStream> stream_;
  GstRef<GstElement> pipeline_;
  GstRef<GstElement> appsrc_;
  int token_ = 0;
};

}  // namespace

std::unique_ptr<EncodeLoop> EncodeLoop::create(std::shared_ptr<MediaStreamTrack> track, const QString& encodingName,
                                               int bitrate) {
  return std::make_unique<EncodeLoopGst>(std::move(track), encodingName, bitrate);
}

}  // namespace kelo::rtc
