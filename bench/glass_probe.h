#pragma once

// Glass-to-glass measurement shared by the benchmarks that run a remote
// desktop between two X servers: a PaintLoop changes the host's screen, a
// MarkerWatch reads the frame counter back from the viewer's screen, a
// PaintCounter counts the viewer's paints, and CpuMeter reads /proc.

#include <poll.h>
#include <unistd.h>

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRect>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/paint_loop.h"
#include "tests/support/screen_painter.h"
#include "tests/support/x_desktop.h"

namespace kelo::bench {

// User + system CPU seconds of a process and of every process below it.
inline double treeCpuSeconds(qint64 pid) {
  double total = 0;
  QList<qint64> children;
  const QStringList all = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : all) {
    bool number = false;
    const qint64 id = entry.toLongLong(&number);
    if (!number) continue;
    QFile f(QStringLiteral("/proc/%1/stat").arg(id));
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QByteArray stat = f.readAll();
    // Fields after the command's closing parenthesis: state, ppid, … utime (12th), stime (13th).
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) continue;
    if (id == pid) total += (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
    else if (fields[1].toLongLong() == pid) children << id;
  }
  for (qint64 child : children) total += treeCpuSeconds(child);
  return total;
}

// CPU use of one program over a stretch of time, in percent of one core.
class CpuMeter {
 public:
  explicit CpuMeter(qint64 pid) : pid_(pid), seconds_(treeCpuSeconds(pid)), start_(nowNs()) {}
  double percent() const { return (treeCpuSeconds(pid_) - seconds_) / ((nowNs() - start_) / 1e9) * 100; }

 private:
  qint64 pid_;
  double seconds_;
  qint64 start_;
};

// The load average of the last minute, as /proc/loadavg says.
inline double loadAverage() {
  QFile f(QStringLiteral("/proc/loadavg"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  return f.readAll().split(' ').value(0).toDouble();
}

inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Reads the frame counter off the viewer's screen about once a millisecond,
// on a thread and X connection of its own, and remembers when each value
// first appeared (the middle of the read that showed it). `video` is where
// the viewer shows the host's screen of `hostWidth` pixels across.
class MarkerWatch {
 public:
  MarkerWatch(const QString& display, const QRect& video, int hostWidth) {
    const double scale = double(video.width()) / hostWidth;
    // The marker's row: 24 cells of 16 pixels (ScreenPainter).
    const QRect strip(video.topLeft(), QSize(int(24 * 16 * scale) + 2, int(16 * scale) + 2));
    thread_ = std::thread([this, display, strip, scale] {
      test::XDesktop screen(display);
      quint32 last = 0;
      while (!stop_) {
        const qint64 before = nowNs();
        const QImage image = screen.grab(strip);
        const qint64 at = (before + nowNs()) / 2;
        const auto marker = test::ScreenPainter::readMarker(image, scale);
        if (marker && *marker != last) {
          last = *marker;
          std::lock_guard lock(mutex_);
          seen_.emplace(*marker, at);  // the first sighting stays
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~MarkerWatch() {
    stop_ = true;
    thread_.join();
  }
  MarkerWatch(const MarkerWatch&) = delete;
  MarkerWatch& operator=(const MarkerWatch&) = delete;

  std::map<quint32, qint64> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::map<quint32, qint64> seen_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Counts how often a viewer paints a large part of its screen (at least
// `minArea` pixels at once): its frames, as its X server sees them. Damage
// reports on a connection and thread of its own; each report is taken out at
// once, so paints a few milliseconds apart count apart.
class PaintCounter {
 public:
  PaintCounter(const QString& display, int minArea) {
    c_ = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(c_)) return;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_damage_id);
    if (!ext || !ext->present) return;
    free(xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr));
    free(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    damage_ = xcb_generate_id(c_);
    xcb_damage_create(c_, damage_, root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    region_ = xcb_generate_id(c_);
    xcb_xfixes_create_region(c_, region_, 0, nullptr);
    xcb_flush(c_);
    const std::uint8_t notify = ext->first_event + XCB_DAMAGE_NOTIFY;
    thread_ = std::thread([this, notify, minArea] {
      pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
      while (!stop_ && !xcb_connection_has_error(c_)) {
        bool damaged = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
          damaged |= (e->response_type & 0x7f) == notify;
          free(e);
        }
        if (damaged) {
          xcb_damage_subtract(c_, damage_, XCB_NONE, region_);
          auto* reply = xcb_xfixes_fetch_region_reply(c_, xcb_xfixes_fetch_region(c_, region_), nullptr);
          if (reply) {
            const xcb_rectangle_t* r = xcb_xfixes_fetch_region_rectangles(reply);
            long area = 0;
            for (int i = 0; i < xcb_xfixes_fetch_region_rectangles_length(reply); ++i) area += long(r[i].width) * r[i].height;
            if (area >= minArea) count_.fetch_add(1);
            free(reply);
          }
          continue;
        }
        xcb_flush(c_);
        poll(&fd, 1, 50);
      }
    });
  }
  ~PaintCounter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    xcb_disconnect(c_);
  }
  PaintCounter(const PaintCounter&) = delete;
  PaintCounter& operator=(const PaintCounter&) = delete;

  bool ok() const { return thread_.joinable(); }
  long count() const { return count_.load(); }

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_damage_damage_t damage_ = 0;
  xcb_xfixes_region_t region_ = 0;
  std::atomic<long> count_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What one measurement of a PaintLoop against a MarkerWatch gave.
struct GlassFigures {
  std::vector<double> latencies;  // ms, one per change seen
  int painted = 0;                // changes painted in the stretch
  int missed = 0;                 // of those, never seen on the viewer's screen
  double seconds = 0;

  double median() const { return percentile(latencies, 0.5); }
  double p(double q) const { return percentile(latencies, q); }
  double missedPct() const { return painted ? 100.0 * missed / painted : 0; }
  double fpsSeen() const { return seconds > 0 ? double(painted - missed) / seconds : 0; }
};

// Changes painted between t0 and t1 (nanoseconds), and when the viewer's
// screen first showed each. Call a while after t1, so that the last ones
// had their time to arrive.
inline GlassFigures glassFigures(const PaintLoop& paint, const std::map<quint32, qint64>& seen, qint64 t0, qint64 t1) {
  GlassFigures f;
  f.seconds = (t1 - t0) / 1e9;
  for (quint32 k = paint.last(); k > 0; --k) {
    const qint64 painted = paint.paintedAt(k);
    if (painted <= 0 || painted < t0) break;
    if (painted > t1) continue;
    ++f.painted;
    const auto at = seen.find(k & 0x7fffff);
    if (at == seen.end() || at->second < painted) {
      // A read that showed it before its stamp was taken counts as at once.
      if (at != seen.end()) f.latencies.push_back(0);
      else ++f.missed;
      continue;
    }
    f.latencies.push_back((at->second - painted) / 1e6);
  }
  return f;
}

}  // namespace kelo::bench
