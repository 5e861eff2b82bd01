#pragma once

#include <cstdint>
#include <string>

#include <QPointF>

namespace kelo::runner {

// Event types, numbered as the host's event services number them.
enum class EventType : int {
  leftMouseDown = 1,
  leftMouseUp = 2,
  rightMouseDown = 3,
  rightMouseUp = 4,
  mouseMoved = 5,
  leftMouseDragged = 6,
  rightMouseDragged = 7,
  keyDown = 10,
  keyUp = 11,
  scrollWheel = 22,
  otherMouseDown = 25,
  otherMouseUp = 26,
  otherMouseDragged = 27,
};

enum class MouseButton : int { left = 0, right = 1, center = 2 };

enum class ScrollUnits : int { pixel = 0, line = 1 };

// Modifier masks of an event's flag word.
namespace eventFlags {
constexpr std::uint64_t shift = 0x20000;
constexpr std::uint64_t control = 0x40000;
constexpr std::uint64_t option = 0x80000;
constexpr std::uint64_t command = 0x100000;
}  // namespace eventFlags

// Integer fields of an event.
enum class EventField : int { mouseEventClickState = 1 };

// The state table an event source reports from.
enum class EventSourceState : int { privateState = -1, combinedSessionState = 0, hidSystemState = 1 };

struct EventSource {
  EventSourceState state = EventSourceState::hidSystemState;
};

// One synthetic input event as it is built and then posted: a plain value, so
// posting hands the backend everything at once and a recording can keep it.
struct Event {
  EventType type = EventType::mouseMoved;
  bool hasSource = false;
  // Mouse events: position in global display coordinates and the button.
  QPointF location;
  MouseButton button = MouseButton::left;
  std::int64_t clickState = 0;
  // Keyboard events: X key code, press or release, and an optional string that
  // replaces what the key would type (the key code is then 0).
  std::uint16_t keyCode = 0;
  bool keyDown = false;
  std::u16string unicode;
  // Every event: modifier flags, and whether they were set explicitly.
  std::uint64_t flags = 0;
  bool flagsSet = false;
  // Scroll events.
  ScrollUnits units = ScrollUnits::pixel;
  int wheelCount = 0;
  std::int32_t wheel1 = 0;
  std::int32_t wheel2 = 0;
  std::int32_t wheel3 = 0;

  bool operator==(const Event&) const = default;
};

inline void setEventFlags(Event& e, std::uint64_t flags) {
  e.flags = flags;
  e.flagsSet = true;
}

inline void setEventIntegerValueField(Event& e, EventField field, std::int64_t value) {
  if (field == EventField::mouseEventClickState) e.clickState = value;
}

inline void keyboardSetUnicodeString(Event& e, std::u16string units) { e.unicode = std::move(units); }

// Where an event is posted: the HID event tap, in front of every consumer.
enum class EventTap : int { hid = 0 };

}  // namespace kelo::runner
