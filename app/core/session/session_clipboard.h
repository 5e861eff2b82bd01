#pragma once

#include <memory>
#include <optional>

#include <QString>

namespace kelo {

// The plain text of the clipboard a session syncs with its peer. The standard
// one is the system clipboard; tests give a session a clipboard of its own
// (a host and a viewer in one process would otherwise share one).
class SessionClipboard {
 public:
  virtual ~SessionClipboard() = default;
  // The current text; nullopt when the clipboard holds none or cannot be read.
  virtual std::optional<QString> text() = 0;
  virtual void setText(const QString& text) = 0;

  static std::shared_ptr<SessionClipboard> system();
};

}  // namespace kelo
