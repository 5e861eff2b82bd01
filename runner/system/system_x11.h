#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <QObject>

#include "runner/system/system.h"

struct _XDisplay;
struct _XkbDesc;

namespace kelo::runner {

// The host's services on an X11 desktop: XTest posts the events (keys by their
// X key code; text that no key types goes through a spare key code mapped for
// the moment), XRandR monitors are the displays,
// CRTC gamma ramps carry the colour transfer, XKB translates keys, X Shape
// shapes windows, and the desktop session's D-Bus services and XDG files do
// the rest.
// Holds its own connection to the X server named by DISPLAY; without one every
// call is a harmless no-op.
class X11System : public System {
 public:
  X11System();
  ~X11System() override;
  X11System(const X11System&) = delete;
  X11System& operator=(const X11System&) = delete;

  bool connected() const { return display_ != nullptr; }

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
  void setWindowShape(QWidget* window, const QRegion& shape) override;
  void changeWindowShape(QWidget* window, const QRegion& removed, const QRegion& added) override;
  void clearWindowShape(QWidget* window) override;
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

 private:
  struct Monitor {
    DisplayId id;
    QRect rect;
    bool primary;
  };
  // The RandR monitors; kept between calls while Qt, which follows RandR's
  // notifications, reports no change of the screens.
  std::vector<Monitor> monitors();
  void watchScreens();
  QPoint mainOrigin();
  void moveTo(QPointF global);
  // Key codes pressed (true) or released (false) to give an event its
  // modifiers, in order.
  using ModifierChanges = std::vector<std::pair<unsigned int, bool>>;
  // Presses and releases modifier keys so that the X server's modifier state
  // is the one `flags` names, except for the modifier that the key `own`
  // itself is (0: none).
  ModifierChanges holdModifiers(std::uint64_t flags, unsigned int own);
  void restoreModifiers(const ModifierChanges& changes);
  // The X key code of Right Alt where the layout makes it AltGr
  // (ISO_Level3_Shift), else 0.
  unsigned int altGrKeycode();
  void postKey(const Event& event);
  void postText(const Event& event);
  void scroll(const Event& event);
  unsigned int spareKeycodeFor(unsigned long keysym);
  _XkbDesc* keyboardDescription();

  _XDisplay* display_ = nullptr;
  std::unique_ptr<QObject> screenWatch_;
  std::vector<Monitor> monitors_;
  bool monitorsKnown_ = false;
  _XkbDesc* xkb_ = nullptr;
  bool xtest_ = false;
  // Gamma ramps as they were before the first change, per CRTC.
  struct Ramp {
    std::vector<unsigned short> red, green, blue;
  };
  std::map<unsigned long, Ramp> savedGamma_;
  // Key codes without symbols that text borrows, used in turn so that a
  // client still reading an earlier mapping is not handed a later one.
  std::vector<unsigned int> spares_;
  bool sparesScanned_ = false;
  std::size_t nextSpare_ = 0;
  std::map<unsigned long, unsigned int> spareByKeysym_;
  char16_t pendingHighSurrogate_ = 0;
  // Pixel scrolling left over below one wheel notch.
  double verticalRest_ = 0;
  double horizontalRest_ = 0;
};

}  // namespace kelo::runner
