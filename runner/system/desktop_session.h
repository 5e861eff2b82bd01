#pragma once

#include <memory>
#include <optional>

#include <QString>

namespace kelo::runner {

// The desktop session's services that a Linux desktop offers over D-Bus and
// XDG files: the screen-lock flag, idle-sleep inhibition and the login item
// (an XDG autostart entry).
class DesktopSession {
 public:
  // The lock flag from the session's screen saver or from logind; nothing
  // when neither answers.
  static std::optional<bool> screenLocked();

  // Keeps the computer from idle sleep while the token lives. The token is
  // still given when no service answers; it then holds nothing.
  static std::shared_ptr<void> inhibitIdleSleep(const QString& reason);

  // The autostart entry that starts `program` at login:
  // $XDG_CONFIG_HOME/autostart/KeloRemote.desktop.
  static QString autostartFile();
  static bool autostartEnabled();
  static bool enableAutostart(const QString& program);
  static bool disableAutostart();
  // `program` as one argument of a desktop entry's Exec line.
  static QString quoteExecArgument(const QString& program);
};

}  // namespace kelo::runner
