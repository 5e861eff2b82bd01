#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <qcoro/qcorotask.h>

#include "engine/method_channel.h"
#include "engine/plugin_registry.h"

namespace kelo::engine {

// Stands for the user-interface toolkit's engine that the program embeds: it owns
// the messenger that carries method channels, the plugin registry, and the window
// in which the app library shows its root view; it starts the app library's entry
// point on the one event loop.
class Engine : public QObject {
  Q_OBJECT
 public:
  using EntryPoint = std::function<QCoro::Task<>()>;

  explicit Engine(QObject* parent = nullptr);
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The engine of this process (the most recently made one that still lives), or nullptr.
  static Engine* current();

  Messenger* messenger() { return &messenger_; }
  PluginRegistry& plugins() { return plugins_; }

  // The program's window that hosts the app's view; without one the app's root
  // view becomes a top-level window of its own.
  void setHostWindow(QWidget* host);
  QWidget* hostWindow() const { return host_; }

  // Puts the app's root view into the host window (replacing an earlier one) and
  // shows it. Returns the top-level window that now shows the view.
  QWidget* setRootView(QWidget* view);
  QWidget* rootView() const { return root_; }
  // The top-level window that shows the app's root view (the host window when
  // there is one), once it exists on screen; null before.
  QWindow* mainWindow() const;

  // Starts the app library's entry point on the event loop (not inside this call).
  void run(EntryPoint entry);

 Q_SIGNALS:
  // The entry point's task finished (its steps ran to the end or threw).
  void entryFinished();

 private:
  Messenger messenger_;
  PluginRegistry plugins_;
  QPointer<QWidget> host_;
  QPointer<QWidget> root_;
  Engine* previous_ = nullptr;
};

}  // namespace kelo::engine
