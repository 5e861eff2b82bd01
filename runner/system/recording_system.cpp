#include "runner/system/recording_system.h"

#include <algorithm>

#include <linux/input-event-codes.h>

namespace kelo::runner {

int RecordingSystem::count(const std::string& call) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

void RecordingSystem::useUsLayout() {
  // Keys by the kernel's code (X adds 8), characters without and with Shift.
  const std::pair<int, std::pair<char16_t, char16_t>> keys[] = {
      {KEY_A, {u'a', u'A'}}, {KEY_S, {u's', u'S'}}, {KEY_D, {u'd', u'D'}}, {KEY_F, {u'f', u'F'}},
      {KEY_H, {u'h', u'H'}}, {KEY_G, {u'g', u'G'}}, {KEY_Z, {u'z', u'Z'}}, {KEY_X, {u'x', u'X'}},
      {KEY_C, {u'c', u'C'}}, {KEY_V, {u'v', u'V'}}, {KEY_B, {u'b', u'B'}}, {KEY_Q, {u'q', u'Q'}},
      {KEY_W, {u'w', u'W'}}, {KEY_E, {u'e', u'E'}}, {KEY_R, {u'r', u'R'}}, {KEY_Y, {u'y', u'Y'}},
      {KEY_T, {u't', u'T'}}, {KEY_1, {u'1', u'!'}}, {KEY_2, {u'2', u'@'}}, {KEY_3, {u'3', u'#'}},
      {KEY_4, {u'4', u'$'}}, {KEY_6, {u'6', u'^'}}, {KEY_5, {u'5', u'%'}}, {KEY_EQUAL, {u'=', u'+'}},
      {KEY_9, {u'9', u'('}}, {KEY_7, {u'7', u'&'}}, {KEY_MINUS, {u'-', u'_'}}, {KEY_8, {u'8', u'*'}},
      {KEY_0, {u'0', u')'}}, {KEY_RIGHTBRACE, {u']', u'}'}}, {KEY_O, {u'o', u'O'}}, {KEY_U, {u'u', u'U'}},
      {KEY_LEFTBRACE, {u'[', u'{'}}, {KEY_I, {u'i', u'I'}}, {KEY_P, {u'p', u'P'}}, {KEY_L, {u'l', u'L'}},
      {KEY_J, {u'j', u'J'}}, {KEY_APOSTROPHE, {u'\'', u'"'}}, {KEY_K, {u'k', u'K'}},
      {KEY_SEMICOLON, {u';', u':'}}, {KEY_BACKSLASH, {u'\\', u'|'}}, {KEY_COMMA, {u',', u'<'}},
      {KEY_SLASH, {u'/', u'?'}}, {KEY_N, {u'n', u'N'}}, {KEY_M, {u'm', u'M'}}, {KEY_DOT, {u'.', u'>'}},
      {KEY_SPACE, {u' ', u' '}}, {KEY_GRAVE, {u'`', u'~'}}, {KEY_KPDOT, {u'.', u'.'}},
      {KEY_KPASTERISK, {u'*', u'*'}}, {KEY_KPPLUS, {u'+', u'+'}}, {KEY_KPSLASH, {u'/', u'/'}},
      {KEY_KPMINUS, {u'-', u'-'}}, {KEY_KP0, {u'0', u'0'}}, {KEY_KP1, {u'1', u'1'}},
  };
  for (const auto& [kernelKey, chars] : keys) {
    const auto code = static_cast<std::uint16_t>(kernelKey + 8);
    layout[{code, 0}] = std::u16string(1, chars.first);
    layout[{code, 2}] = std::u16string(1, chars.second);
  }
}

std::unique_ptr<EventSource> RecordingSystem::createEventSource(EventSourceState state) {
  calls.push_back("createEventSource");
  if (failEventSource) return nullptr;
  return System::createEventSource(state);
}

std::optional<Event> RecordingSystem::createMouseEvent(const EventSource* source, EventType type, QPointF location,
                                                       MouseButton button) {
  calls.push_back("createMouseEvent");
  if (failEventCreation) return std::nullopt;
  return System::createMouseEvent(source, type, location, button);
}

std::optional<Event> RecordingSystem::createKeyboardEvent(const EventSource* source, std::uint16_t keyCode,
                                                          bool keyDown) {
  calls.push_back("createKeyboardEvent");
  if (failEventCreation) return std::nullopt;
  return System::createKeyboardEvent(source, keyCode, keyDown);
}

std::optional<Event> RecordingSystem::createScrollWheelEvent(const EventSource* source, ScrollUnits units,
                                                             int wheelCount, std::int32_t wheel1,
                                                             std::int32_t wheel2, std::int32_t wheel3) {
  calls.push_back("createScrollWheelEvent");
  if (failEventCreation) return std::nullopt;
  return System::createScrollWheelEvent(source, units, wheelCount, wheel1, wheel2, wheel3);
}

void RecordingSystem::postEvent(EventTap, const Event& event) {
  calls.push_back("postEvent");
  posted.push_back(event);
}

DisplayId RecordingSystem::mainDisplayID() {
  calls.push_back("mainDisplayID");
  return mainDisplay;
}

std::optional<std::vector<DisplayId>> RecordingSystem::onlineDisplayList() {
  calls.push_back("onlineDisplayList");
  if (displayListFails) return std::nullopt;
  std::vector<DisplayId> ids;
  for (const auto& [id, bounds] : displays) ids.push_back(id);
  return ids;
}

QRectF RecordingSystem::displayBounds(DisplayId display) {
  calls.push_back("displayBounds");
  auto it = displays.find(display);
  return it == displays.end() ? QRectF() : it->second;
}

int RecordingSystem::setDisplayTransferByFormula(DisplayId display, float redMin, float redMax, float redGamma,
                                                 float greenMin, float greenMax, float greenGamma, float blueMin,
                                                 float blueMax, float blueGamma) {
  calls.push_back("setDisplayTransferByFormula");
  transfers.push_back(
      {display, {redMin, redMax, redGamma, greenMin, greenMax, greenGamma, blueMin, blueMax, blueGamma}});
  return transferFails.count(display) ? 1001 : 0;
}

void RecordingSystem::restoreColorSyncSettings() { calls.push_back("restoreColorSyncSettings"); }

std::vector<ScreenInfo> RecordingSystem::screens() {
  calls.push_back("screens");
  return screenList;
}

std::optional<ScreenInfo> RecordingSystem::mainScreen() {
  calls.push_back("mainScreen");
  return main;
}

bool RecordingSystem::compositing() { return compositingManager; }

bool RecordingSystem::keyboardLayoutAvailable() {
  calls.push_back("keyboardLayoutAvailable");
  return layoutAvailable;
}

std::optional<std::u16string> RecordingSystem::translateKey(std::uint16_t keyCode, std::uint32_t modifierState) {
  calls.push_back("translateKey");
  auto it = layout.find({keyCode, modifierState});
  if (it == layout.end()) return std::nullopt;
  return it->second;
}

bool RecordingSystem::isProcessTrusted() {
  calls.push_back("isProcessTrusted");
  return trusted;
}

bool RecordingSystem::requestProcessTrust() {
  calls.push_back("requestProcessTrust");
  return trusted;
}

bool RecordingSystem::preflightScreenCaptureAccess() {
  calls.push_back("preflightScreenCaptureAccess");
  return screenCapture;
}

bool RecordingSystem::requestScreenCaptureAccess() {
  calls.push_back("requestScreenCaptureAccess");
  return screenCapture;
}

std::optional<bool> RecordingSystem::sessionScreenIsLocked() {
  calls.push_back("sessionScreenIsLocked");
  return locked;
}

bool RecordingSystem::loginItemServiceAvailable() { return loginItemService; }

bool RecordingSystem::loginItemEnabled() {
  calls.push_back("loginItemEnabled");
  return loginItemOn;
}

bool RecordingSystem::registerLoginItem() {
  calls.push_back("registerLoginItem");
  if (loginItemCallsSucceed) loginItemOn = true;
  return loginItemCallsSucceed;
}

bool RecordingSystem::unregisterLoginItem() {
  calls.push_back("unregisterLoginItem");
  if (loginItemCallsSucceed) loginItemOn = false;
  return loginItemCallsSucceed;
}

bool RecordingSystem::openPermissionSettings(PermissionPane pane) {
  calls.push_back("openPermissionSettings");
  openedPanes.push_back(pane);
  return true;
}

QString RecordingSystem::programPath() { return program; }

bool RecordingSystem::launchProcess(const QString& prog, const QStringList& arguments) {
  calls.push_back("launchProcess");
  launched.emplace_back(prog, arguments);
  return launchSucceeds;
}

void RecordingSystem::terminateApplication() { calls.push_back("terminateApplication"); }

std::shared_ptr<void> RecordingSystem::beginActivity(std::uint64_t options, const QString& reason) {
  calls.push_back("beginActivity");
  activityOptions = options;
  activityReason = reason;
  ++activitiesHeld;
  return std::shared_ptr<void>(nullptr, [this](void*) { --activitiesHeld; });
}

double RecordingSystem::doubleClickInterval() { return clickInterval; }

double RecordingSystem::now() {
  ++nowCalls;
  return clock;
}

}  // namespace kelo::runner
