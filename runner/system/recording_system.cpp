#include "runner/system/recording_system.h"

#include <algorithm>

namespace kelo::runner {

int RecordingSystem::count(const std::string& call) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

void RecordingSystem::useUsLayout() {
  // Positions as the host's virtual key codes number them.
  const std::pair<std::uint16_t, std::pair<char16_t, char16_t>> keys[] = {
      {0, {u'a', u'A'}},   {1, {u's', u'S'}},   {2, {u'd', u'D'}},   {3, {u'f', u'F'}},   {4, {u'h', u'H'}},
      {5, {u'g', u'G'}},   {6, {u'z', u'Z'}},   {7, {u'x', u'X'}},   {8, {u'c', u'C'}},   {9, {u'v', u'V'}},
      {11, {u'b', u'B'}},  {12, {u'q', u'Q'}},  {13, {u'w', u'W'}},  {14, {u'e', u'E'}},  {15, {u'r', u'R'}},
      {16, {u'y', u'Y'}},  {17, {u't', u'T'}},  {18, {u'1', u'!'}},  {19, {u'2', u'@'}},  {20, {u'3', u'#'}},
      {21, {u'4', u'$'}},  {22, {u'6', u'^'}},  {23, {u'5', u'%'}},  {24, {u'=', u'+'}},  {25, {u'9', u'('}},
      {26, {u'7', u'&'}},  {27, {u'-', u'_'}},  {28, {u'8', u'*'}},  {29, {u'0', u')'}},  {30, {u']', u'}'}},
      {31, {u'o', u'O'}},  {32, {u'u', u'U'}},  {33, {u'[', u'{'}},  {34, {u'i', u'I'}},  {35, {u'p', u'P'}},
      {37, {u'l', u'L'}},  {38, {u'j', u'J'}},  {39, {u'\'', u'"'}}, {40, {u'k', u'K'}},  {41, {u';', u':'}},
      {42, {u'\\', u'|'}}, {43, {u',', u'<'}},  {44, {u'/', u'?'}},  {45, {u'n', u'N'}},  {46, {u'm', u'M'}},
      {47, {u'.', u'>'}},  {49, {u' ', u' '}},  {50, {u'`', u'~'}},  {65, {u'.', u'.'}},  {67, {u'*', u'*'}},
      {69, {u'+', u'+'}},  {75, {u'/', u'/'}},  {78, {u'-', u'-'}},  {82, {u'0', u'0'}},  {83, {u'1', u'1'}},
  };
  for (const auto& [code, chars] : keys) {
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

bool RecordingSystem::shareableContentAvailable() { return shareableContent; }

void RecordingSystem::queryShareableContent() { calls.push_back("queryShareableContent"); }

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

bool RecordingSystem::openUrl(const QUrl& url) {
  calls.push_back("openUrl");
  openedUrls.push_back(url);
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
