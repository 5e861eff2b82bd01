#pragma once

#include <optional>

#include <QByteArray>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "app/platform/input_services.h"

namespace kelo {

// Operations on the operating system: Wake-on-LAN, this computer's MAC addresses,
// restarting the computer and the start-at-login registration. No error ever
// reaches the caller: failures read as false or as an empty list.
class SystemTools {
 public:
  SystemTools() = delete;

  // Sends magic packets for each MAC ("aa:bb:cc:dd:ee:ff", "-" also allowed) to
  // 255.255.255.255 and to the /24 broadcast address of every IPv4 address of the
  // machine, ports 9 and 7, three rounds. A MAC without six parts is skipped; a part
  // that is not a hexadecimal byte ends the operation with false. False for an
  // empty list.
  static QCoro::Task<bool> wake(QStringList macs);

  // MAC addresses (lower case) of the "en" interfaces that have an IPv4 address
  // other than 127.x, read from ifconfig; empty on any failure.
  static QCoro::Task<QStringList> macAddresses();

  // Asks the system to restart the computer with the restart command; true when
  // the command exits with 0.
  static QCoro::Task<bool> restart();

  // Start at login, through the host program's services; false on any failure.
  static QCoro::Task<bool> autostartEnabled(InputServices& host);
  static QCoro::Task<bool> setAutostart(InputServices& host, bool on);

  // The ifconfig output rule behind macAddresses (Linux and macOS forms).
  static QStringList parseIfconfig(const QString& output);
  // The 102-byte magic packet for a MAC; nothing when it has not six parts;
  // throws std::invalid_argument when a part is not a hexadecimal byte.
  static std::optional<QByteArray> magicPacket(const QString& mac);

  // The program that lists the interfaces ("/sbin/ifconfig"); tests point it at
  // recorded output. An empty path restores the default.
  static void setIfconfigProgram(const QString& path);

  // The restart command: program and arguments, run without a shell. It comes
  // from this setter, else from the environment variable KELO_RESTART_COMMAND,
  // else it is "systemctl reboot". An empty list returns to that order.
  static void setRestartCommand(const QStringList& command);
  static QStringList restartCommand();
};

}  // namespace kelo
