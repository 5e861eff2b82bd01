#pragma once

#include <QDateTime>
#include <QString>

namespace kelo {

// A computer heard on the local network: the device ID it announced, its name
// (the ID when it sent none) and when its last announcement arrived.
struct LanPeer {
  QString id;
  QString name;
  QDateTime lastSeen;  // local time
};

}  // namespace kelo
