/*
 * Implements SessionClipboard over the application's QClipboard, and system() hands out one shared
 * instance. In a process without a GUI application, reading gives nullopt and writing does
 * nothing.
 */
#include "app/core/session/session_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace kelo {

namespace {

// Only a GUI application has a clipboard.
QClipboard* systemClipboard() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

class SystemClipboard : public SessionClipboard {
 public:
  std::optional<QString> text() override {
    QClipboard* clipboard = systemClipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data || !data->hasText()) return std::nullopt;
    return data->text();
  }
  void setText(const QString& text) override {
    if (QClipboard* clipboard = systemClipboard()) clipboard->setText(text);
  }
};

}  // namespace

std::shared_ptr<SessionClipboard> SessionClipboard::system() {
  // Function-local static: every caller gets the same object, created on first call.
  static const auto clipboard = std::make_shared<SystemClipboard>();
  return clipboard;
}

}  // namespace kelo
