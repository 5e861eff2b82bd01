#pragma once

#include <QString>

// What the app tells others about this computer.
namespace kelo::platform_info_io {

// The local host name as the system reports it, without a trailing ".local";
// "macos" when nothing remains. Used as the name of this device towards peers.
QString deviceName();

// The same rule applied to a given host name.
QString deviceNameFrom(const QString& hostName);

}  // namespace kelo::platform_info_io
