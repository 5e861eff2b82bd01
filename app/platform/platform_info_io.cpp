/*
 * Derives the device name that peers see from the local host name.
 */
#include "app/platform/platform_info_io.h"

#include <QHostInfo>

namespace kelo::platform_info_io {

QString deviceNameFrom(const QString& hostName) {
  QString name = hostName;
  const QLatin1String suffix(".local");
  // The match is case-sensitive: "mac.local" gives "mac", while "mac.LOCAL" stays unchanged;
  // ".local" alone leaves nothing, which gives "macos".
  if (name.endsWith(suffix, Qt::CaseSensitive)) name.chop(suffix.size());
  if (name.isEmpty()) return QStringLiteral("macos");
  return name;
}

QString deviceName() { return deviceNameFrom(QHostInfo::localHostName()); }

}  // namespace kelo::platform_info_io
