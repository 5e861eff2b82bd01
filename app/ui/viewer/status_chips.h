#pragma once

#include <optional>

#include <QColor>
#include <QWidget>

#include "app/core/files/file_progress.h"
#include "app/core/session/link_stats.h"

namespace kelo {

struct ColorScheme;

// The line of the statistics chip: "60 FPS · 23 ms · 12.4 Mbps · 1920×1080 ·
// H264 · Doğrudan · kayıp 3"; the codec piece only once it is known, the loss
// piece only with a loss.
QString statsText(const LinkStats& stats);

// The link-quality dot's colour for a round trip: the outline colour while
// nothing is measured (exactly 0), green below 40 ms, amber below 100 ms, red
// from there on.
QColor qualityColor(double rttMs, const ColorScheme& scheme);
// The dot's label: the round trip rounded to whole milliseconds and " ms".
QString qualityLabel(double rttMs);

// The three lines of a file chip.
struct FileChipText {
  QString name;     // "⬇ " (incoming) or "⬆ " (outgoing) and the file's name
  double fraction;  // got / size, 0 when the size is unknown
  QString bytes;    // "1.5 / 10.0 MB"
};
FileChipText fileChipText(const FileProgress& progress);

// The statistics chip over the video: white text on a translucent black
// rounded box. It lets every pointer event through to the video.
//
// Its figures are tabular: every digit takes the room of the widest one, so
// the line does not jitter as the values change once a second, whatever the
// desktop's font does with its digits.
class StatsChip : public QWidget {
  Q_OBJECT
 public:
  explicit StatsChip(QWidget* parent = nullptr);
  // The width of a text set with tabular figures in a font.
  static int tabularWidth(const QFontMetrics& metrics, const QString& text);
  void setStats(const LinkStats& stats);
  QString text() const { return text_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

// The progress of one file transfer over the video: the name, a progress bar
// and the megabytes, in a box 220 px wide. Pointer events pass through.
class FileChip : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 220;

  explicit FileChip(QWidget* parent = nullptr);
  void setProgress(const FileProgress& progress);
  const FileChipText& content() const { return content_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  FileChipText content_{};
};

}  // namespace kelo
