#pragma once

// What the fuzz consumers of the two sessions share: an application object,
// a clipboard in memory, a task run to its end, and the checks and tidying
// after each input.

#include <optional>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include "app/core/session/chat_log.h"
#include "app/core/session/session_clipboard.h"
#include "tests/fuzz/fuzz_consumers.h"

namespace kelo::fuzz {

// An offscreen application, made once for the whole fuzzing process.
inline void ensureApplication() {
  if (QCoreApplication::instance()) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "control_fuzz";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
}

class MemoryClipboard : public SessionClipboard {
 public:
  std::optional<QString> text() override { return value; }
  void setText(const QString& t) override { value = t; }
  std::optional<QString> value;
};

inline void runUntilDone(QCoro::Task<> task) {
  bool done = false;
  auto wrapper = [&]() -> QCoro::Task<> {
    co_await std::move(task);
    done = true;
  };
  auto w = wrapper();
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// After each input: the chat keeps its promise; every 256 inputs the chat and
// the received files are dropped, so that a long run stays small.
class AfterInput {
 public:
  void operator()(ChatLog& chat, const QTemporaryDir& files) {
    const auto& messages = chat.messages();
    if (!messages.isEmpty()) {
      const QString& last = messages.last().text();
      check(!last.isEmpty() && last.size() <= 4000, "a chat line is kept non-empty and at most 4000 units long");
    }
    if (++inputs_ % 256 != 0) return;
    chat.clear();
    QDir(files.path()).removeRecursively();
    QDir().mkpath(files.path());
  }

 private:
  int inputs_ = 0;
};

}  // namespace kelo::fuzz
