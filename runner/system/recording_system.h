#pragma once

#include <map>
#include <set>
#include <utility>

#include "runner/system/system.h"

namespace kelo::runner {

// A backend for tests: it records every call (in `calls`, by name, and every
// posted event in `posted`) and answers from the script fields, which a test
// sets before it drives the code above the layer.
class RecordingSystem : public System {
 public:
  // --- script ------------------------------------------------------------
  bool failEventSource = false;
  bool failEventCreation = false;
  DisplayId mainDisplay = 1;
  std::map<DisplayId, QRectF> displays{{1, QRectF(0, 0, 1440, 900)}};
  bool displayListFails = false;
  std::set<DisplayId> transferFails;
  std::vector<ScreenInfo> screenList{{DisplayId{1}, QRect(0, 0, 1440, 900)}};
  std::optional<ScreenInfo> main{ScreenInfo{DisplayId{1}, QRect(0, 0, 1440, 900)}};
  bool compositingManager = true;
  bool layoutAvailable = true;
  // (key code, modifier state) -> text; missing entries translate to nothing.
  std::map<std::pair<std::uint16_t, std::uint32_t>, std::u16string> layout;
  bool trusted = false;
  bool screenCapture = false;
  std::optional<bool> locked;
  bool loginItemService = true;
  bool loginItemOn = false;
  bool loginItemCallsSucceed = true;
  QString program = QStringLiteral("/opt/kelo/KeloRemote");
  bool launchSucceeds = true;
  double clickInterval = 0.5;
  double clock = 1000.0;

  // --- record ------------------------------------------------------------
  std::vector<std::string> calls;
  std::vector<Event> posted;
  struct Transfer {
    DisplayId display;
    float values[9];
  };
  std::vector<Transfer> transfers;
  std::vector<PermissionPane> openedPanes;
  std::vector<std::pair<QString, QStringList>> launched;
  int nowCalls = 0;
  int activitiesHeld = 0;
  std::uint64_t activityOptions = 0;
  QString activityReason;

  int count(const std::string& call) const;
  // Fills `layout` with a US keyboard: letters, digits and punctuation with and
  // without Shift.
  void useUsLayout();

  // --- System --------------------------------------------------------------
  std::unique_ptr<EventSource> createEventSource(EventSourceState state) override;
  std::optional<Event> createMouseEvent(const EventSource* source, EventType type, QPointF location,
                                        MouseButton button) override;
  std::optional<Event> createKeyboardEvent(const EventSource* source, std::uint16_t keyCode, bool keyDown) override;
  std::optional<Event> createScrollWheelEvent(const EventSource* source, ScrollUnits units, int wheelCount,
                                              std::int32_t wheel1, std::int32_t wheel2, std::int32_t wheel3) override;
  void postEvent(EventTap tap, const Event& event) override;
  DisplayId mainDisplayID() override;
  std::optional<std::vector<DisplayId>> onlineDisplayList() override;
  QRectF displayBounds(DisplayId display) override;
  int setDisplayTransferByFormula(DisplayId display, float redMin, float redMax, float redGamma, float greenMin,
                                  float greenMax, float greenGamma, float blueMin, float blueMax,
                                  float blueGamma) override;
  void restoreColorSyncSettings() override;
  std::vector<ScreenInfo> screens() override;
  std::optional<ScreenInfo> mainScreen() override;
  bool compositing() override;
  bool keyboardLayoutAvailable() override;
  std::optional<std::u16string> translateKey(std::uint16_t keyCode, std::uint32_t modifierState) override;
  bool isProcessTrusted() override;
  bool requestProcessTrust() override;
  bool preflightScreenCaptureAccess() override;
  bool requestScreenCaptureAccess() override;
  std::optional<bool> sessionScreenIsLocked() override;
  bool loginItemServiceAvailable() override;
  bool loginItemEnabled() override;
  bool registerLoginItem() override;
  bool unregisterLoginItem() override;
  bool openPermissionSettings(PermissionPane pane) override;
  QString programPath() override;
  bool launchProcess(const QString& program, const QStringList& arguments) override;
  void terminateApplication() override;
  std::shared_ptr<void> beginActivity(std::uint64_t options, const QString& reason) override;
  double doubleClickInterval() override;
  double now() override;
};

}  // namespace kelo::runner
