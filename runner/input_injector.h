#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QString>
#include <QWidget>

#include "engine/method_channel.h"
#include "runner/draw_overlay.h"
#include "runner/system/system.h"

namespace kelo::runner {

// The program's native end of the channel "kelo/input": it turns the viewer's
// input messages into synthetic input events (pointer moves, presses with
// click counting, scrolling, keys with modifier state, typed text), and
// answers the channel's other services (permissions, display choice, privacy
// blackout, drawing, login item...). One instance lives for the whole run,
// made by the main window; it owns the drawing overlay. Main thread only.
class InputInjector : public QObject {
  Q_OBJECT
 public:
  explicit InputInjector(System& system, QObject* parent = nullptr);
  ~InputInjector() override;

  // Opens the channel on the messenger; the handler holds the injector weakly,
  // so a call that arrives after it is gone finds no one to answer it.
  void registerWith(engine::Messenger* messenger);

  // One input message ("mm", "md", "mu", "wh", "kd", "ku", "tx"); anything
  // else is ignored.
  void handle(const engine::Value& message);

  // Lets go of every key and mouse button that input messages pressed and
  // did not release ("releaseInput" on the channel): a viewer that vanished
  // mid-press never sends its releases, and the keys would stay down.
  void releaseAll();

  // Blacks out every online display (on) or restores the colour settings;
  // true when every display took the change.
  bool setPrivacy(bool on);

  // The window that "focus" brings to the front.
  void setMainWindow(QWidget* window) { mainWindow_ = window; }

  DisplayId displayID() const { return displayID_; }
  DrawOverlay& overlay() { return overlay_; }
  bool privacyOn() const { return privacyOn_; }
  std::uint64_t flags() const { return flags_; }
  const std::set<std::int64_t>& buttonsDown() const { return buttonsDown_; }
  // X key codes pressed through "kd" and not yet released.
  const std::set<std::uint8_t>& keysDown() const { return keysDown_; }
  QPointF lastPoint() const { return lastPoint_; }
  std::size_t layoutMapSize() const { return layoutMap.size(); }

 private:
  void handleCall(const engine::MethodCall& call, engine::MethodResult result);
  void moveMouse(const engine::Value& message);
  void pressOrRelease(const engine::Value& message, bool press);
  void scrollWheel(const engine::Value& message);
  void key(const engine::Value& message, bool press);
  void typeText(const engine::Value& message);
  void buildLayoutMap();
  void post(const Event& event);

  void openSettings(const engine::Value& argument);
  void relaunch();
  void setDisplay(const engine::Value& argument);
  void focus();
  bool autostart(const engine::Value& argument);

  System& system_;
  const std::unique_ptr<EventSource> source_;
  std::set<std::int64_t> buttonsDown_;
  std::set<std::uint8_t> keysDown_;
  std::uint64_t flags_ = 0;
  QPointF lastPoint_;
  DisplayId displayID_;
  std::int64_t clickCount_ = 1;
  double lastDownTime_;
  QPointF lastDownPoint_;
  std::int64_t lastDownButton_ = -1;
  DrawOverlay overlay_;
  bool privacyOn_ = false;
  QPointer<QWidget> mainWindow_;

  struct KeyStroke {
    std::uint8_t keyCode;  // X key code
    std::uint64_t flags;
  };
  // Character -> the key and modifiers that type it on the current layout;
  // filled once, from the layout in use when text first needs it.
  QHash<QString, KeyStroke> layoutMap;
};

}  // namespace kelo::runner
