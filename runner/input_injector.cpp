#include "runner/input_injector.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <QLoggingCategory>
#include <QTextBoundaryFinder>

#include "engine/input_protocol.h"
#include "runner/key_tables.h"
#include "runner/method_args.h"

namespace kelo::runner {

Q_LOGGING_CATEGORY(lcRunner, "kelo.runner")

namespace input = engine::input;

using engine::MethodCall;
using engine::MethodResult;
using engine::Value;
using engine::ValueMap;

namespace {

constexpr double kClickSlop = 5.0;

// The negated delta as a 32-bit wheel value, or nothing when it has none.
std::optional<std::int32_t> wheelDelta(double delta) {
  if (!std::isfinite(delta)) return std::nullopt;
  const double v = std::trunc(-delta);
  if (v < double(std::numeric_limits<std::int32_t>::min()) || v > double(std::numeric_limits<std::int32_t>::max()))
    return std::nullopt;
  return static_cast<std::int32_t>(v);
}

// "id" of "setDisplay": decimal digits with an optional leading plus sign,
// fitting an unsigned 32-bit integer.
std::optional<DisplayId> parseDisplayId(const std::string& text) {
  std::size_t i = text.size() > 0 && text[0] == '+' ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + std::uint64_t(text[i] - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<DisplayId>(value);
}

}  // namespace

InputInjector::InputInjector(System& system, QObject* parent)
    : QObject(parent),
      system_(system),
      source_(system.createEventSource(EventSourceState::hidSystemState)),
      displayID_(system.mainDisplayID()),
      lastDownTime_(-std::numeric_limits<double>::infinity()),
      overlay_(system) {}

InputInjector::~InputInjector() = default;

void InputInjector::post(const Event& event) { system_.postEvent(EventTap::hid, event); }

// --- input ------------------------------------------------------------------

void InputInjector::handle(const Value& message) {
  const auto t = args::readString(message, "t");
  if (!t) return;
  if (*t == input::kMove)
    moveMouse(message);
  else if (*t == input::kDown)
    pressOrRelease(message, true);
  else if (*t == input::kUp)
    pressOrRelease(message, false);
  else if (*t == input::kWheel)
    scrollWheel(message);
  else if (*t == input::kKeyDown)
    key(message, true);
  else if (*t == input::kKeyUp)
    key(message, false);
  else if (*t == input::kText)
    typeText(message);
}

void InputInjector::moveMouse(const Value& message) {
  const double x = args::readDouble(message, "x").value_or(0);
  const double y = args::readDouble(message, "y").value_or(0);
  const QRectF b = system_.displayBounds(displayID_);
  lastPoint_ = QPointF(b.x() + b.width() * x, b.y() + b.height() * y);
  EventType type = EventType::mouseMoved;
  if (buttonsDown_.count(0))
    type = EventType::leftMouseDragged;
  else if (buttonsDown_.count(1))
    type = EventType::rightMouseDragged;
  else if (buttonsDown_.count(2))
    type = EventType::otherMouseDragged;
  MouseButton button = MouseButton::left;
  if (!buttonsDown_.empty()) {
    const std::int64_t held = *buttonsDown_.begin();
    if (held == 1) button = MouseButton::right;
    if (held == 2) button = MouseButton::center;
  }
  if (auto e = system_.createMouseEvent(source_.get(), type, lastPoint_, button)) post(*e);
}

void InputInjector::pressOrRelease(const Value& message, bool press) {
  const std::int64_t b = args::readInt(message, "b").value_or(0);
  EventType type;
  if (press) {
    buttonsDown_.insert(b);
    type = b == 0 ? EventType::leftMouseDown : b == 1 ? EventType::rightMouseDown : EventType::otherMouseDown;
    const double now = system_.now();
    const bool sameRun = std::abs(lastDownPoint_.x() - lastPoint_.x()) < kClickSlop && b == lastDownButton_ &&
                         std::abs(lastDownPoint_.y() - lastPoint_.y()) < kClickSlop &&
                         now - lastDownTime_ < system_.doubleClickInterval();
    clickCount_ = sameRun ? clickCount_ + 1 : 1;
    lastDownTime_ = now;
    lastDownPoint_ = lastPoint_;
    lastDownButton_ = b;
  } else {
    buttonsDown_.erase(b);
    type = b == 0 ? EventType::leftMouseUp : b == 1 ? EventType::rightMouseUp : EventType::otherMouseUp;
  }
  const MouseButton button = b == 1 ? MouseButton::right : b == 2 ? MouseButton::center : MouseButton::left;
  auto e = system_.createMouseEvent(source_.get(), type, lastPoint_, button);
  if (!e) return;
  setEventIntegerValueField(*e, EventField::mouseEventClickState, clickCount_);
  post(*e);
}

void InputInjector::scrollWheel(const Value& message) {
  const double dx = args::readDouble(message, "dx").value_or(0);
  const double dy = args::readDouble(message, "dy").value_or(0);
  // A delta that no 32-bit wheel value expresses cannot become an event.
  const auto vertical = wheelDelta(dy);
  const auto horizontal = wheelDelta(dx);
  if (!vertical || !horizontal) {
    qCDebug(lcRunner) << "scroll delta out of range ignored";
    return;
  }
  if (auto e = system_.createScrollWheelEvent(source_.get(), ScrollUnits::pixel, 2, *vertical, *horizontal, 0))
    post(*e);
}

void InputInjector::key(const Value& message, bool press) {
  const auto k = args::readInt(message, "k");
  if (!k) return;
  const auto& table = usageToKeycode();
  const auto code = table.find(*k);
  if (code == table.end()) return;
  if (auto m = modifierFlag().find(*k); m != modifierFlag().end()) {
    if (press)
      flags_ |= m->second;
    else
      flags_ &= ~m->second;
  }
  if (press)
    keysDown_.insert(code->second);
  else
    keysDown_.erase(code->second);
  auto e = system_.createKeyboardEvent(source_.get(), code->second, press);
  if (!e) return;
  setEventFlags(*e, flags_);
  post(*e);
}

void InputInjector::releaseAll() {
  // Ordinary keys first, then the modifiers, so that nothing is typed with a
  // modifier that is just being let go. Releases carry no flags: they press
  // nothing around them.
  const auto isModifier = [](std::uint8_t code) {
    for (const auto& [usage, flag] : modifierFlag())
      if (const auto it = usageToKeycode().find(usage); it != usageToKeycode().end() && it->second == code) return true;
    return false;
  };
  if (!keysDown_.empty() || !buttonsDown_.empty())
    qCInfo(lcRunner) << "letting go of" << keysDown_.size() << "keys and" << buttonsDown_.size()
                     << "buttons that input held";
  for (bool modifiers : {false, true})
    for (std::uint8_t code : keysDown_)
      if (isModifier(code) == modifiers)
        if (auto e = system_.createKeyboardEvent(source_.get(), code, false)) post(*e);
  keysDown_.clear();
  flags_ = 0;
  for (std::int64_t b : std::exchange(buttonsDown_, {})) {
    const EventType type =
        b == 0 ? EventType::leftMouseUp : b == 1 ? EventType::rightMouseUp : EventType::otherMouseUp;
    const MouseButton button = b == 1 ? MouseButton::right : b == 2 ? MouseButton::center : MouseButton::left;
    if (auto e = system_.createMouseEvent(source_.get(), type, lastPoint_, button)) post(*e);
  }
}

void InputInjector::typeText(const Value& message) {
  const auto s = args::readString(message, "s");
  if (!s) return;
  const QString text = QString::fromStdString(*s);
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  while (graphemes.toNextBoundary() != -1) {
    const qsizetype end = graphemes.position();
    const QString character = text.mid(start, end - start);
    start = end;
    if (layoutMap.empty()) buildLayoutMap();
    if (auto it = layoutMap.constFind(character); it != layoutMap.constEnd()) {
      // Only the layout's own modifiers: keys held through "kd" do not apply.
      for (bool down : {true, false}) {
        if (auto e = system_.createKeyboardEvent(source_.get(), it->keyCode, down)) {
          setEventFlags(*e, it->flags);
          post(*e);
        }
      }
      continue;
    }
    for (QChar unit : character) {
      for (bool down : {true, false}) {
        if (auto e = system_.createKeyboardEvent(source_.get(), 0, down)) {
          keyboardSetUnicodeString(*e, std::u16string(1, unit.unicode()));
          post(*e);
        }
      }
    }
  }
}

void InputInjector::buildLayoutMap() {
  if (!system_.keyboardLayoutAvailable()) return;
  // The keys a viewer can press, in the order of their codes.
  static const std::vector<std::uint8_t> keys = [] {
    std::set<std::uint8_t> codes;
    for (const auto& [usage, code] : usageToKeycode()) codes.insert(code);
    return std::vector<std::uint8_t>(codes.begin(), codes.end());
  }();
  // Plain keys before shifted ones, lower codes first: the first way to type a
  // character wins.
  const std::pair<std::uint32_t, std::uint64_t> combinations[] = {
      {0, 0}, {2, eventFlags::shift}, {8, eventFlags::option}, {10, eventFlags::shift | eventFlags::option}};
  for (const auto& [state, mask] : combinations) {
    for (std::uint8_t code : keys) {
      const auto typed = system_.translateKey(code, state);
      if (!typed || typed->size() != 1) continue;
      const QString character{QChar((*typed)[0])};
      if (!layoutMap.contains(character)) layoutMap.insert(character, KeyStroke{code, mask});
    }
  }
}

// --- channel ----------------------------------------------------------------

void InputInjector::registerWith(engine::Messenger* messenger) {
  engine::MethodChannel channel(messenger, std::string(input::kChannel));
  QPointer<InputInjector> weak(this);
  channel.setMethodCallHandler([weak](const MethodCall& call, MethodResult result) {
    if (!weak) return;
    weak->handleCall(call, std::move(result));
  });
}

void InputInjector::handleCall(const MethodCall& call, MethodResult result) {
  const std::string& m = call.method;
  const Value& a = call.arguments;
  if (m == "permissionStatus") {
    const bool accessibility = system_.isProcessTrusted();
    const bool screen = system_.preflightScreenCaptureAccess();
    result.success(Value(ValueMap{{"accessibility", Value(accessibility)}, {"screen", Value(screen)}}));
  } else if (m == "requestPermissions") {
    if (!system_.isProcessTrusted()) system_.requestProcessTrust();
    if (!system_.preflightScreenCaptureAccess()) system_.requestScreenCaptureAccess();
    result.success();
  } else if (m == "openSettings") {
    openSettings(a);
    result.success();
  } else if (m == "relaunch") {
    relaunch();
    result.success();
  } else if (m == "setDisplay") {
    setDisplay(a);
    result.success();
  } else if (m == "focus") {
    focus();
    result.success();
  } else if (m == "screenLocked") {
    result.success(Value(system_.sessionScreenIsLocked().value_or(false)));
  } else if (m == "privacy") {
    const bool on = args::readBool(a, "on").value_or(false);
    result.success(Value(setPrivacy(on)));
  } else if (m == "draw") {
    if (a.isMap()) overlay_.handle(a, displayID_);
    result.success();
  } else if (m == "autostart") {
    result.success(Value(autostart(a)));
  } else if (m == "inject") {
    if (a.isMap()) handle(a);
    result.success();
  } else if (m == "releaseInput") {
    releaseAll();
    result.success();
  } else {
    result.notImplemented();
  }
}

void InputInjector::openSettings(const Value& argument) {
  // Only the string "screen" asks about the screen; anything else, or nothing,
  // about input.
  const bool screen = argument.isString() && argument.asString() == "screen";
  if (screen) system_.requestScreenCaptureAccess();
  system_.openPermissionSettings(screen ? PermissionPane::screenCapture : PermissionPane::accessibility);
}

void InputInjector::relaunch() {
  const QString program = system_.programPath();
  // The path reaches the shell as a positional parameter, never as script text.
  const QStringList arguments{QStringLiteral("-c"), QStringLiteral("sleep 1; exec \"$1\""), QStringLiteral("sh"),
                              program};
  if (!system_.launchProcess(QStringLiteral("/bin/sh"), arguments))
    qCWarning(lcRunner) << "could not start the relaunch shell";
  system_.terminateApplication();
}

void InputInjector::setDisplay(const Value& argument) {
  std::optional<DisplayId> display;
  if (const auto id = args::readString(argument, "id")) display = parseDisplayId(*id);
  displayID_ = display ? *display : system_.mainDisplayID();
}

void InputInjector::focus() {
  if (!mainWindow_) return;
  mainWindow_->show();
  mainWindow_->raise();
  mainWindow_->activateWindow();
}

bool InputInjector::setPrivacy(bool on) {
  privacyOn_ = on;
  if (!on) {
    system_.restoreColorSyncSettings();
    return true;
  }
  const auto displays = system_.onlineDisplayList();
  // A display list that cannot be read is no success: nothing was blacked out.
  if (!displays) return false;
  bool ok = true;
  for (DisplayId d : *displays) {
    if (system_.setDisplayTransferByFormula(d, 0, 0, 1, 0, 0, 1, 0, 0, 1) != 0) ok = false;
  }
  return ok;
}

bool InputInjector::autostart(const Value& argument) {
  static const Value empty{ValueMap{}};
  const Value& a = argument.isMap() ? argument : empty;
  if (!system_.loginItemServiceAvailable()) return false;
  if (args::readBool(a, "query") == true) return system_.loginItemEnabled();
  if (args::readBool(a, "on") == true) return system_.registerLoginItem();
  return system_.unregisterLoginItem();
}

}  // namespace kelo::runner
