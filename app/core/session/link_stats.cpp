/*
 * Folds one poll of peer-connection statistics reports into a LinkStats. Reports are first indexed
 * by id so that codec and candidate references can be followed. The inbound video report supplies
 * frame rate, size, losses and codec, plus a bit rate measured against the byte count and
 * timestamp the meter kept from the previous poll. A succeeded pair that is nominated or selected
 * supplies round trip and route. The typed readers treat a value of the wrong kind as absent, and
 * polls must be applied in order.
 */
#include "app/core/session/link_stats.h"

#include <cmath>
#include <limits>
#include <optional>

#include <QHash>
#include <QVariant>

#include "app/core/protocol/variant_number.h"

namespace kelo {

namespace {

// Statistics values are numbers, texts and flags; a value of another kind than
// the one read counts as absent.
std::optional<double> number(const QVariantMap& values, const QString& key) {
  const auto it = values.constFind(key);
  return it == values.constEnd() ? std::nullopt : variantNumber(*it);
}

template <typename I>
std::optional<I> integer(const QVariantMap& values, const QString& key) {
  const auto d = number(values, key);
  if (!d) return std::nullopt;
  constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<I>::max());
  if (*d <= lo) return std::numeric_limits<I>::min();
  if (*d >= hi) return std::numeric_limits<I>::max();
  return static_cast<I>(*d);
}

QString text(const QVariantMap& values, const QString& key) {
  const auto it = values.constFind(key);
  return it != values.constEnd() && it->typeId() == QMetaType::QString ? it->toString() : QString();
}

bool flag(const QVariantMap& values, const QString& key) {
  const auto it = values.constFind(key);
  return it != values.constEnd() && it->typeId() == QMetaType::Bool && it->toBool();
}

// A non-finite or non-positive timestamp becomes 0, which the rate step treats as having no
// earlier sample.
qint64 truncatedTimestamp(double ts) {
  if (!std::isfinite(ts) || ts <= 0) return 0;
  if (ts >= static_cast<double>(std::numeric_limits<qint64>::max())) return std::numeric_limits<qint64>::max();
  return static_cast<qint64>(ts);
}

}  // namespace

QString LinkStats::routeRelay() { return QStringLiteral("Röle"); }
QString LinkStats::routeLocal() { return QStringLiteral("Yerel ağ"); }
QString LinkStats::routeDirect() { return QStringLiteral("Doğrudan"); }

void LinkStatsMeter::apply(const QList<rtc::StatsReport>& reports, LinkStats& stats) {
  QHash<QString, const rtc::StatsReport*> byId;
  byId.reserve(reports.size());
  for (const auto& r : reports) byId.insert(r.id, &r);
  // Resolves a reference field to its report; an empty or unknown id gives nullptr.
  auto report = [&](const QVariantMap& values, const QString& key) -> const rtc::StatsReport* {
    const QString id = text(values, key);
    return id.isEmpty() ? nullptr : byId.value(id);
  };

  for (const auto& r : reports) {
    const QVariantMap& v = r.values;
    if (r.type == QLatin1String("inbound-rtp")) {
      // Falls back to "mediaType" only when the "kind" key is missing altogether.
      const QString kind = v.contains(QStringLiteral("kind")) ? text(v, QStringLiteral("kind"))
                                                               : text(v, QStringLiteral("mediaType"));
      if (kind != QLatin1String("video")) continue;
      if (auto fps = number(v, QStringLiteral("framesPerSecond"))) stats.fps = *fps;
      if (auto w = integer<int>(v, QStringLiteral("frameWidth"))) stats.frameWidth = *w;
      if (auto h = integer<int>(v, QStringLiteral("frameHeight"))) stats.frameHeight = *h;
      // Unlike the other fields, a missing loss count resets to 0 instead of keeping the former
      // value.
      stats.packetsLost = integer<int>(v, QStringLiteral("packetsLost")).value_or(0);

      const qint64 bytes = integer<qint64>(v, QStringLiteral("bytesReceived")).value_or(0);
      const qint64 ts = truncatedTimestamp(r.timestamp);
      // A byte count below the last one belongs to a new stream (the video
      // restarted after a renegotiation): no rate can be told from it.
      if (lastTimestamp_ > 0 && ts > lastTimestamp_ && bytes >= lastBytes_) {
        // Timestamps beyond 1e14 can only be microseconds since the epoch.
        const double divisor = ts > 1e14 ? 1000.0 : 1.0;
        // Bits per millisecond equals kbit/s: 250000 more bytes over 1000 ms gives 250000 × 8 /
        // 1000 = 2000. Microsecond timestamps are first scaled to milliseconds.
        stats.kbps = (static_cast<double>(bytes - lastBytes_) * 8.0) /
                     (static_cast<double>(ts - lastTimestamp_) / divisor);
      }
      // Stored even when no rate could be computed, so the next poll measures from this sample.
      lastBytes_ = bytes;
      lastTimestamp_ = ts;

      if (const auto* codec = report(v, QStringLiteral("codecId"))) {
        QString mime = text(codec->values, QStringLiteral("mimeType"));
        // Strips only the first "video/": "video/H264" becomes "H264", and a mime type without the
        // prefix stays whole.
        const int at = mime.indexOf(QLatin1String("video/"));
        if (at >= 0) mime.remove(at, 6);
        stats.codec = mime;
      }
    } else if (r.type == QLatin1String("candidate-pair")) {
      if (text(v, QStringLiteral("state")) != QLatin1String("succeeded")) continue;
      if (!flag(v, QStringLiteral("nominated")) && !flag(v, QStringLiteral("selected"))) continue;
      // Converts seconds to milliseconds, so 0.042 becomes 42.
      if (auto rtt = number(v, QStringLiteral("currentRoundTripTime"))) stats.rttMs = *rtt * 1000.0;
      auto typeOf = [&](const QString& key) {
        const auto* candidate = report(v, key);
        return candidate ? text(candidate->values, QStringLiteral("candidateType")) : QString();
      };
      const QString local = typeOf(QStringLiteral("localCandidateId"));
      const QString remote = typeOf(QStringLiteral("remoteCandidateId"));
      // A relay on either end outranks everything; "host" must appear on both ends to count as
      // local.
      if (local == QLatin1String("relay") || remote == QLatin1String("relay"))
        stats.route = LinkStats::routeRelay();
      else if (local == QLatin1String("host") && remote == QLatin1String("host"))
        stats.route = LinkStats::routeLocal();
      else
        stats.route = LinkStats::routeDirect();
    }
  }
}

}  // namespace kelo
