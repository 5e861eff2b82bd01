#include "runner/system/system.h"

#include <QWidget>

namespace kelo::runner {

std::unique_ptr<EventSource> System::createEventSource(EventSourceState state) {
  auto source = std::make_unique<EventSource>();
  source->state = state;
  return source;
}

std::optional<Event> System::createMouseEvent(const EventSource* source, EventType type, QPointF location,
                                              MouseButton button) {
  Event e;
  e.type = type;
  e.hasSource = source != nullptr;
  e.location = location;
  e.button = button;
  return e;
}

std::optional<Event> System::createKeyboardEvent(const EventSource* source, std::uint16_t keyCode, bool keyDown) {
  Event e;
  e.type = keyDown ? EventType::keyDown : EventType::keyUp;
  e.hasSource = source != nullptr;
  e.keyCode = keyCode;
  e.keyDown = keyDown;
  return e;
}

std::optional<Event> System::createScrollWheelEvent(const EventSource* source, ScrollUnits units, int wheelCount,
                                                    std::int32_t wheel1, std::int32_t wheel2, std::int32_t wheel3) {
  Event e;
  e.type = EventType::scrollWheel;
  e.hasSource = source != nullptr;
  e.units = units;
  e.wheelCount = wheelCount;
  e.wheel1 = wheel1;
  e.wheel2 = wheel2;
  e.wheel3 = wheel3;
  return e;
}

void System::setWindowShape(QWidget* window, const QRegion& shape) {
  // An empty mask would unshape the window; a region off the window covers nothing.
  window->setMask(shape.isEmpty() ? QRegion(-2, -2, 1, 1) : shape);
}

void System::changeWindowShape(QWidget* window, const QRegion& removed, const QRegion& added) {
  setWindowShape(window, ((window->mask() & window->rect()) - removed) | added);
}

void System::clearWindowShape(QWidget* window) { window->clearMask(); }

}  // namespace kelo::runner
