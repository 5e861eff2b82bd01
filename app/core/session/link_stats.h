#pragma once

#include <QList>
#include <QString>

#include "rtc/types.h"

namespace kelo {

// The viewer's live link statistics, as the viewer page shows them in its
// statistics chip and in the colour of its connection dot.
struct LinkStats {
  // How the media travels, from the two ends of the active candidate pair.
  static QString routeRelay();   // "Röle": through a relay
  static QString routeLocal();   // "Yerel ağ": host candidates on both ends
  static QString routeDirect();  // "Doğrudan": any other direct path

  double fps = 0;        // decoded video frames per second
  int frameWidth = 0;    // of the received video, pixels
  int frameHeight = 0;
  double kbps = 0;       // received video bit rate, kbit/s
  double rttMs = 0;      // round trip of the active candidate pair
  QString route;         // empty until a pair succeeded
  QString codec;         // "H264", "VP8", … (the mime type without "video/")
  int packetsLost = 0;   // video packets lost, as the receiver counts them

  bool operator==(const LinkStats&) const = default;
};

// Folds the peer connection's statistics reports (W3C names) into a LinkStats,
// one poll after the other. It keeps the byte count and timestamp of the last
// video report, from which the next poll computes the bit rate.
class LinkStatsMeter {
 public:
  // Updates stats from one poll's reports: the inbound video report gives the
  // frame rate and size, losses, bit rate and codec; the succeeded pair that is
  // nominated or selected gives the round trip and route. A value the reports
  // lack keeps its former value (a missing loss count reads 0).
  void apply(const QList<rtc::StatsReport>& reports, LinkStats& stats);

  qint64 lastBytes() const { return lastBytes_; }
  qint64 lastTimestamp() const { return lastTimestamp_; }

 private:
  qint64 lastBytes_ = 0;
  qint64 lastTimestamp_ = 0;
};

}  // namespace kelo
