// Frames of each format the renderer takes keep their colours, whether shown
// at their own size or scaled to the widget.
#include <gst/gst.h>
#include <gst/video/video.h>

#include <gtest/gtest.h>

#include <QImage>

#include "rtc/media_stream.h"
#include "rtc/track_gst.h"
#include "rtc/video_renderer.h"
#include "tests/support/qt_test_main.h"

namespace kelo::test {
namespace {

// A sample of `format` that shows `picture`, converted by GStreamer's own converter.
GstSample* sampleOf(const QImage& picture, GstVideoFormat format) {
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  GstVideoInfo from;
  gst_video_info_set_format(&from, GST_VIDEO_FORMAT_BGRx, guint(rgb.width()), guint(rgb.height()));
  GstBuffer* source = gst_buffer_new_allocate(nullptr, from.size, nullptr);
  GstMapInfo map;
  gst_buffer_map(source, &map, GST_MAP_WRITE);
  for (int y = 0; y < rgb.height(); ++y)
    memcpy(map.data + y * GST_VIDEO_INFO_PLANE_STRIDE(&from, 0), rgb.constScanLine(y), size_t(rgb.width()) * 4);
  gst_buffer_unmap(source, &map);
  GstVideoInfo to;
  gst_video_info_set_format(&to, format, guint(rgb.width()), guint(rgb.height()));
  GstBuffer* target = gst_buffer_new_allocate(nullptr, to.size, nullptr);
  GstVideoFrame in, out;
  gst_video_frame_map(&in, &from, source, GST_MAP_READ);
  gst_video_frame_map(&out, &to, target, GST_MAP_WRITE);
  GstVideoConverter* converter = gst_video_converter_new(&from, &to, nullptr);
  gst_video_converter_frame(converter, &in, &out);
  gst_video_converter_free(converter);
  gst_video_frame_unmap(&out);
  gst_video_frame_unmap(&in);
  gst_buffer_unref(source);
  GstCaps* caps = gst_video_info_to_caps(&to);
  GstSample* sample = gst_sample_new(target, caps, nullptr, nullptr);
  gst_caps_unref(caps);
  gst_buffer_unref(target);
  return sample;
}

// Whether two colours differ by at most `tolerance` in each channel.
bool near(QColor a, QColor b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST(VideoRendererColours, EachFormatKeepsItsColoursAtItsOwnSizeAndScaled) {
  gst_init(nullptr, nullptr);
  // Left half blue, right half orange: a swapped or shifted channel shows in either.
  const QColor blue(0x1d, 0x4e, 0x89), orange(0xf2, 0xa6, 0x5a);
  QImage picture(640, 360, QImage::Format_RGB32);
  picture.fill(blue);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = picture.width() / 2; x < picture.width(); ++x) picture.setPixelColor(x, y, orange);

  const struct {
    const char* name;
    GstVideoFormat format;
    int tolerance;  // YUV carries colours at a coarser step
  } formats[] = {
      {"BGRx", GST_VIDEO_FORMAT_BGRx, 0},
      {"BGRA", GST_VIDEO_FORMAT_BGRA, 0},
      {"I420", GST_VIDEO_FORMAT_I420, 6},
      {"YV12", GST_VIDEO_FORMAT_YV12, 6},
      {"NV12", GST_VIDEO_FORMAT_NV12, 6},
  };
  for (const auto& f : formats) {
    // Hidden: the frame at its own size; shown at half the size: scaled on the way.
    for (const bool scaled : {false, true}) {
      SCOPED_TRACE(std::string(f.name) + (scaled ? " scaled" : " at its own size"));
      rtc::VideoRenderer renderer;
      if (scaled) {
        renderer.resize(320, 180);
        renderer.show();
        ASSERT_TRUE(waitUntil([&] { return renderer.isVisible(); }));
      }
      auto track = std::make_shared<rtc::TrackGst>(QStringLiteral("video"), true, QVariantMap{});
      auto stream = std::make_shared<rtc::MediaStream>(QStringLiteral("colours"));
      stream->addTrack(track);
      renderer.setSrcObject(stream);
      GstSample* sample = sampleOf(picture, f.format);
      track->deliver(sample);
      gst_sample_unref(sample);
      ASSERT_TRUE(waitUntil([&] { return renderer.framesRendered() == 1; }));
      const QImage shown = renderer.currentFrame();
      ASSERT_EQ(shown.size(), scaled ? QSize(320, 180) * renderer.devicePixelRatioF() : picture.size());
      const QColor left = shown.pixelColor(shown.width() / 4, shown.height() / 2);
      const QColor right = shown.pixelColor(shown.width() * 3 / 4, shown.height() / 2);
      EXPECT_TRUE(near(left, blue, f.tolerance)) << left.name().toStdString() << " for " << blue.name().toStdString();
      EXPECT_TRUE(near(right, orange, f.tolerance))
          << right.name().toStdString() << " for " << orange.name().toStdString();
      renderer.setSrcObject(nullptr);
    }
  }
}

}  // namespace
}  // namespace kelo::test
