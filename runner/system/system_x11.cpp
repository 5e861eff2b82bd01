#include "runner/system/system_x11.h"

#include <algorithm>
#include <cmath>
#include <span>

#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QScreen>
#include <QStyleHints>
#include <QWidget>
#include <qguiapplication_platform.h>

#include "runner/system/desktop_session.h"
#include "x11/monitors.h"

#include <linux/input-event-codes.h>

// X headers last: they define macros (None, Bool, Status...) that Qt's headers use as names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

namespace kelo::runner {

Q_DECLARE_LOGGING_CATEGORY(lcDesktop)

namespace {

// A wheel notch stands for this many pixels of scrolling.
constexpr double kPixelsPerNotch = 40.0;
// More notches than this from one event are dropped: a notch is a round trip.
constexpr int kMaxNotchesPerEvent = 50;

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

unsigned long keysymForCodePoint(char32_t cp) {
  switch (cp) {
    case U'\n':
    case U'\r':
      return XK_Return;
    case U'\t':
      return XK_Tab;
    case U'\b':
      return XK_BackSpace;
    case 0x1B:
      return XK_Escape;
    default:
      break;
  }
  if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) return cp;
  return 0x01000000UL + cp;
}

// X numbers the keys of evdev keyboards by the kernel's key code plus 8;
// X key codes run from 8 to 255.
constexpr unsigned int xKey(int kernelKey) { return static_cast<unsigned int>(kernelKey) + 8; }
bool isKeycode(unsigned int keycode) { return keycode >= 8 && keycode <= 255; }

struct ModifierGroup {
  std::uint64_t flag;
  int modIndex;
  unsigned int keycode;  // the left key of the pair
};

// The right Alt key, AltGr on layouts that have one.
constexpr unsigned int kRightAltKey = xKey(KEY_RIGHTALT);

constexpr ModifierGroup kModifierGroups[] = {
    {eventFlags::shift, ShiftMapIndex, xKey(KEY_LEFTSHIFT)},
    {eventFlags::control, ControlMapIndex, xKey(KEY_LEFTCTRL)},
    {eventFlags::option, Mod1MapIndex, xKey(KEY_LEFTALT)},
    {eventFlags::command, Mod4MapIndex, xKey(KEY_LEFTMETA)},
};

// A monitor's rectangle (device pixels) in the coordinates Qt places windows in.
QRect windowFrame(const QRect& monitor) {
  // Qt places windows in device-independent pixels: each screen keeps its
  // top-left corner in device pixels, and distances from that corner are
  // divided by the screen's device-pixel ratio (2 with Xft.dpi 192).
  for (const QScreen* screen : QGuiApplication::screens()) {
    const qreal ratio = screen->devicePixelRatio();
    const QRect logical = screen->geometry();
    const QRect device(logical.topLeft(), logical.size() * ratio);
    if (!device.contains(monitor.center())) continue;
    const QPointF topLeft = QPointF(device.topLeft()) + QPointF(monitor.topLeft() - device.topLeft()) / ratio;
    return QRect(topLeft.toPoint(), (QSizeF(monitor.size()) / ratio).toSize());
  }
  return monitor;
}

// The toolkit's own connection, when it runs on X11. Window shapes go through
// it, so that each change keeps its place among the toolkit's requests for
// the window (made, mapped, painted).
Display* toolkitDisplay() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->display() : nullptr;
}

// Combines a region of the window's device-independent pixels into its shape.
void combineShape(Display* display, QWidget* window, const QRegion& region, int operation) {
  const auto id = static_cast<::Window>(window->winId());
  // Device pixels; rounding each edge keeps neighbouring rectangles joined at
  // any ratio.
  const qreal ratio = window->devicePixelRatio();
  std::vector<XRectangle> rects;
  rects.reserve(static_cast<std::size_t>(region.rectCount()));
  for (const QRect& r : region) {
    const int left = qRound(r.left() * ratio), top = qRound(r.top() * ratio);
    const int right = qRound((r.right() + 1) * ratio), bottom = qRound((r.bottom() + 1) * ratio);
    rects.push_back({static_cast<short>(left), static_cast<short>(top), static_cast<unsigned short>(right - left),
                     static_cast<unsigned short>(bottom - top)});
  }
  XShapeCombineRectangles(display, id, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()), operation,
                          Unsorted);
  XFlush(display);
}

}  // namespace

X11System::X11System() {
  display_ = XOpenDisplay(nullptr);
  if (!display_) {
    qCWarning(lcDesktop) << "no X display: input, displays and colours are unavailable";
    return;
  }
  int eventBase, errorBase, major, minor;
  xtest_ = XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor);
  watchScreens();
}

X11System::~X11System() {
  if (!display_) return;
  // Give the borrowed key codes back.
  for (const auto& [keysym, keycode] : spareByKeysym_) {
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(display_, static_cast<int>(keycode), 2, none, 1);
  }
  if (xkb_) XkbFreeKeyboard(xkb_, 0, True);
  XSync(display_, False);
  XCloseDisplay(display_);
}

// --- events ----------------------------------------------------------------

void X11System::postEvent(EventTap, const Event& event) {
  if (!display_ || !xtest_) return;
  switch (event.type) {
    case EventType::mouseMoved:
    case EventType::leftMouseDragged:
    case EventType::rightMouseDragged:
    case EventType::otherMouseDragged:
      moveTo(event.location);
      break;
    case EventType::leftMouseDown:
    case EventType::leftMouseUp:
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
    case EventType::otherMouseDown:
    case EventType::otherMouseUp: {
      moveTo(event.location);
      // X counts double clicks itself (each client by its own timing), so the
      // click state has no place in the event.
      unsigned int button = 2;
      if (event.type == EventType::leftMouseDown || event.type == EventType::leftMouseUp) button = 1;
      if (event.type == EventType::rightMouseDown || event.type == EventType::rightMouseUp) button = 3;
      const bool down = event.type == EventType::leftMouseDown || event.type == EventType::rightMouseDown ||
                        event.type == EventType::otherMouseDown;
      XTestFakeButtonEvent(display_, button, down ? True : False, CurrentTime);
      break;
    }
    case EventType::scrollWheel:
      scroll(event);
      break;
    case EventType::keyDown:
    case EventType::keyUp:
      if (event.unicode.empty())
        postKey(event);
      else
        postText(event);
      break;
  }
  // The server has taken the event when posting returns.
  XSync(display_, False);
}

QPoint X11System::mainOrigin() {
  for (const auto& m : monitors())
    if (m.primary) return m.rect.topLeft();
  return {};
}

void X11System::moveTo(QPointF global) {
  if (!std::isfinite(global.x()) || !std::isfinite(global.y())) return;
  const QPoint origin = mainOrigin();
  // The protocol carries 16-bit coordinates.
  const double x = std::clamp(global.x() + origin.x(), -32768.0, 32767.0);
  const double y = std::clamp(global.y() + origin.y(), -32768.0, 32767.0);
  XTestFakeMotionEvent(display_, -1, static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)), CurrentTime);
}

void X11System::scroll(const Event& event) {
  auto notches = [](double& rest, double delta) {
    rest += delta;
    double whole = std::trunc(rest / kPixelsPerNotch);
    rest -= whole * kPixelsPerNotch;
    if (std::abs(whole) > kMaxNotchesPerEvent) {
      whole = std::copysign(kMaxNotchesPerEvent, whole);
      rest = 0;
    }
    return static_cast<int>(whole);
  };
  const double unit = event.units == ScrollUnits::pixel ? 1.0 : kPixelsPerNotch;
  // Positive wheel 1 scrolls up (button 4), positive wheel 2 scrolls left (button 6).
  const int vertical = notches(verticalRest_, event.wheel1 * unit);
  const int horizontal = event.wheelCount >= 2 ? notches(horizontalRest_, event.wheel2 * unit) : 0;
  auto click = [this](unsigned int button, int times) {
    for (int i = 0; i < times; ++i) {
      XTestFakeButtonEvent(display_, button, True, CurrentTime);
      XTestFakeButtonEvent(display_, button, False, CurrentTime);
    }
  };
  click(vertical > 0 ? 4 : 5, std::abs(vertical));
  click(horizontal > 0 ? 6 : 7, std::abs(horizontal));
}

unsigned int X11System::altGrKeycode() {
  // Asked anew each time: the layout may change while the program runs.
  const unsigned int keycode = kRightAltKey;
  int perCode = 0;
  KeySym* syms = XGetKeyboardMapping(display_, static_cast<KeyCode>(keycode), 1, &perCode);
  const bool altGr = syms && perCode > 0 && syms[0] == XK_ISO_Level3_Shift;
  if (syms) XFree(syms);
  return altGr ? keycode : 0;
}

X11System::ModifierChanges X11System::holdModifiers(std::uint64_t flags, unsigned int own) {
  ModifierChanges changes;
  XModifierKeymap* map = XGetModifierMapping(display_);
  if (!map) return changes;
  char keys[32];
  XQueryKeymap(display_, keys);
  auto row = [map](int index) {
    return std::span<const KeyCode>(map->modifiermap + index * map->max_keypermod,
                                    static_cast<std::size_t>(map->max_keypermod));
  };
  // Where Right Alt is AltGr (Turkish, German...), the Option flag stands for
  // both keys, as it stands for the left and the right Option key: a held Alt
  // or AltGr gives it, and when neither is held AltGr is pressed, since its
  // level is what Option selects there. No Left Alt comes along. Elsewhere
  // Option is Alt.
  const unsigned int altGr = altGrKeycode();
  int level3Row = -1;
  for (int m = 0; altGr && m < 8; ++m)
    for (KeyCode kc : row(m))
      if (kc == altGr) level3Row = m;
  for (const auto& group : kModifierGroups) {
    const bool option = group.flag == eventFlags::option;
    std::vector<int> rows{group.modIndex};
    if (option && level3Row >= 0 && level3Row != group.modIndex) rows.push_back(level3Row);
    std::vector<unsigned int> held;
    bool isOwn = false;
    for (int m : rows) {
      for (KeyCode kc : row(m)) {
        if (kc == 0) continue;
        if (kc == own) isOwn = true;
        if ((keys[kc / 8] & (1 << (kc % 8))) && std::find(held.begin(), held.end(), kc) == held.end())
          held.push_back(kc);
      }
    }
    // The event of a modifier key itself sets its own state.
    if (isOwn) continue;
    const bool wanted = (flags & group.flag) != 0;
    if (wanted && held.empty()) {
      const unsigned int kc = option && altGr ? altGr : group.keycode;
      XTestFakeKeyEvent(display_, kc, True, CurrentTime);
      changes.emplace_back(kc, true);
    } else if (!wanted) {
      for (unsigned int kc : held) {
        XTestFakeKeyEvent(display_, kc, False, CurrentTime);
        changes.emplace_back(kc, false);
      }
    }
  }
  XFreeModifiermap(map);
  return changes;
}

void X11System::restoreModifiers(const ModifierChanges& changes) {
  for (auto it = changes.rbegin(); it != changes.rend(); ++it)
    XTestFakeKeyEvent(display_, it->first, it->second ? False : True, CurrentTime);
}

void X11System::postKey(const Event& event) {
  const unsigned int keycode = event.keyCode;
  if (!isKeycode(keycode)) return;
  // An event's flags are its modifier state: held modifiers it does not carry
  // are let go around it, and modifiers it carries that are not held are
  // pressed around it.
  const ModifierChanges changes = event.flagsSet ? holdModifiers(event.flags, keycode) : ModifierChanges{};
  XTestFakeKeyEvent(display_, keycode, event.keyDown ? True : False, CurrentTime);
  restoreModifiers(changes);
}

void X11System::postText(const Event& event) {
  // X types whole characters: a high surrogate waits for its low half, and the
  // character is typed (pressed and released) on the key-down of its last unit.
  if (!event.keyDown) return;
  for (char16_t unit : event.unicode) {
    char32_t cp;
    if (isHighSurrogate(unit)) {
      pendingHighSurrogate_ = unit;
      continue;
    }
    if (isLowSurrogate(unit)) {
      if (!pendingHighSurrogate_) continue;
      cp = 0x10000 + ((char32_t(pendingHighSurrogate_) - 0xD800) << 10) + (char32_t(unit) - 0xDC00);
    } else {
      cp = unit;
    }
    pendingHighSurrogate_ = 0;
    const unsigned int keycode = spareKeycodeFor(keysymForCodePoint(cp));
    if (keycode == 0) continue;
    // Text carries no modifiers: keys held through earlier key messages are
    // let go around the character and pressed again after it.
    const ModifierChanges changes = holdModifiers(0, 0);
    XTestFakeKeyEvent(display_, keycode, True, CurrentTime);
    XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
    restoreModifiers(changes);
  }
}

unsigned int X11System::spareKeycodeFor(unsigned long keysym) {
  if (auto it = spareByKeysym_.find(keysym); it != spareByKeysym_.end()) return it->second;
  if (!sparesScanned_) {
    sparesScanned_ = true;
    int minCode = 0, maxCode = 0, perCode = 0;
    XDisplayKeycodes(display_, &minCode, &maxCode);
    KeySym* syms = XGetKeyboardMapping(display_, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
    if (syms) {
      for (int kc = maxCode; kc >= minCode && spares_.size() < 16; --kc) {
        bool empty = true;
        for (int i = 0; i < perCode; ++i) empty = empty && syms[(kc - minCode) * perCode + i] == NoSymbol;
        if (empty) spares_.push_back(static_cast<unsigned int>(kc));
      }
      XFree(syms);
    }
  }
  if (spares_.empty()) return 0;
  const unsigned int keycode = spares_[nextSpare_ % spares_.size()];
  ++nextSpare_;
  std::erase_if(spareByKeysym_, [keycode](const auto& entry) { return entry.second == keycode; });
  KeySym both[2] = {keysym, keysym};
  XChangeKeyboardMapping(display_, static_cast<int>(keycode), 2, both, 1);
  XSync(display_, False);
  // This connection reads no events; drop the mapping notices it is sent.
  while (XPending(display_)) {
    XEvent ev;
    XNextEvent(display_, &ev);
    if (ev.type == MappingNotify) XRefreshKeyboardMapping(&ev.xmapping);
  }
  spareByKeysym_[keysym] = keycode;
  return keycode;
}

// --- displays ---------------------------------------------------------------

void X11System::watchScreens() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return;
  // Qt follows the monitors through RandR's notifications; any change it
  // reports makes the next question read them again.
  screenWatch_ = std::make_unique<QObject>();
  QObject* context = screenWatch_.get();
  auto forget = [this] { monitorsKnown_ = false; };
  auto watch = [context, forget](QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, context, forget);
  };
  for (QScreen* screen : QGuiApplication::screens()) watch(screen);
  QObject::connect(app, &QGuiApplication::screenAdded, context, [forget, watch](QScreen* screen) {
    forget();
    watch(screen);
  });
  QObject::connect(app, &QGuiApplication::screenRemoved, context, forget);
  QObject::connect(app, &QGuiApplication::primaryScreenChanged, context, forget);
}

std::vector<X11System::Monitor> X11System::monitors() {
  // Pointer moves and strokes ask for every message; a round trip each would
  // tie the event loop to the X server's backlog.
  if (monitorsKnown_) return monitors_;
  std::vector<Monitor> list;
  if (!display_) return list;
  for (const x11::Monitor& m : x11::listMonitors(display_)) list.push_back({m.id, m.rect, m.primary});
  if (screenWatch_) {
    monitors_ = list;
    monitorsKnown_ = true;
  }
  return list;
}

DisplayId X11System::mainDisplayID() {
  for (const auto& m : monitors())
    if (m.primary) return m.id;
  return 0;
}

std::optional<std::vector<DisplayId>> X11System::onlineDisplayList() {
  if (!display_) return std::nullopt;
  std::vector<DisplayId> ids;
  for (const auto& m : monitors()) ids.push_back(m.id);
  return ids;
}

QRectF X11System::displayBounds(DisplayId id) {
  const auto list = monitors();
  QPoint origin;
  for (const auto& m : list)
    if (m.primary) origin = m.rect.topLeft();
  for (const auto& m : list)
    if (m.id == id) return QRectF(m.rect.translated(-origin));
  return {};
}

int X11System::setDisplayTransferByFormula(DisplayId id, float redMin, float redMax, float redGamma, float greenMin,
                                           float greenMax, float greenGamma, float blueMin, float blueMax,
                                           float blueGamma) {
  if (!display_) return 1;
  QRect target;
  for (const auto& m : monitors())
    if (m.id == id) target = m.rect;
  if (target.isEmpty()) return 1;
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(display_, DefaultRootWindow(display_));
  if (!res) return 1;
  int applied = 0, failed = 0;
  for (int i = 0; i < res->ncrtc; ++i) {
    const RRCrtc crtc = res->crtcs[i];
    XRRCrtcInfo* info = XRRGetCrtcInfo(display_, res, crtc);
    if (!info) continue;
    const QRect crtcRect(info->x, info->y, static_cast<int>(info->width), static_cast<int>(info->height));
    const bool shows = info->mode != None && crtcRect.intersects(target);
    XRRFreeCrtcInfo(info);
    if (!shows) continue;
    const int size = XRRGetCrtcGammaSize(display_, crtc);
    if (size <= 0) {
      ++failed;
      continue;
    }
    if (!savedGamma_.count(crtc)) {
      if (XRRCrtcGamma* old = XRRGetCrtcGamma(display_, crtc)) {
        Ramp ramp{{old->red, old->red + old->size}, {old->green, old->green + old->size},
                  {old->blue, old->blue + old->size}};
        savedGamma_[crtc] = std::move(ramp);
        XRRFreeGamma(old);
      }
    }
    XRRCrtcGamma* ramp = XRRAllocGamma(size);
    auto level = [size](int i, float lo, float hi, float gamma) {
      const double t = size > 1 ? double(i) / (size - 1) : 0.0;
      const double v = std::clamp(lo + (hi - lo) * std::pow(t, double(gamma)), 0.0, 1.0);
      return static_cast<unsigned short>(std::lround(v * 65535.0));
    };
    for (int k = 0; k < size; ++k) {
      ramp->red[k] = level(k, redMin, redMax, redGamma);
      ramp->green[k] = level(k, greenMin, greenMax, greenGamma);
      ramp->blue[k] = level(k, blueMin, blueMax, blueGamma);
    }
    XRRSetCrtcGamma(display_, crtc, ramp);
    XRRFreeGamma(ramp);
    ++applied;
  }
  XRRFreeScreenResources(res);
  XSync(display_, False);
  return applied > 0 && failed == 0 ? 0 : 1;
}

void X11System::restoreColorSyncSettings() {
  if (!display_) return;
  for (const auto& [crtc, saved] : savedGamma_) {
    const int size = static_cast<int>(saved.red.size());
    if (size != XRRGetCrtcGammaSize(display_, crtc)) continue;
    XRRCrtcGamma* ramp = XRRAllocGamma(size);
    std::copy(saved.red.begin(), saved.red.end(), ramp->red);
    std::copy(saved.green.begin(), saved.green.end(), ramp->green);
    std::copy(saved.blue.begin(), saved.blue.end(), ramp->blue);
    XRRSetCrtcGamma(display_, crtc, ramp);
    XRRFreeGamma(ramp);
  }
  savedGamma_.clear();
  XSync(display_, False);
}

std::vector<ScreenInfo> X11System::screens() {
  std::vector<ScreenInfo> list;
  if (!display_) return list;
  for (const auto& m : monitors()) list.push_back({m.id, windowFrame(m.rect)});
  return list;
}

std::optional<ScreenInfo> X11System::mainScreen() {
  if (!display_) return std::nullopt;
  for (const auto& m : monitors())
    if (m.primary) return ScreenInfo{m.id, windowFrame(m.rect)};
  return std::nullopt;
}

bool X11System::compositing() {
  if (!display_) return false;
  const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display_));
  const Atom selection = XInternAtom(display_, name.constData(), False);
  return XGetSelectionOwner(display_, selection) != None;
}

// --- window shapes -----------------------------------------------------------

void X11System::setWindowShape(QWidget* window, const QRegion& shape) {
  Display* display = toolkitDisplay();
  if (!display) return System::setWindowShape(window, shape);
  combineShape(display, window, shape, ShapeSet);
}

void X11System::changeWindowShape(QWidget* window, const QRegion& removed, const QRegion& added) {
  Display* display = toolkitDisplay();
  if (!display) return System::changeWindowShape(window, removed, added);
  if (!removed.isEmpty()) combineShape(display, window, removed, ShapeSubtract);
  if (!added.isEmpty()) combineShape(display, window, added, ShapeUnion);
}

void X11System::clearWindowShape(QWidget* window) {
  Display* display = toolkitDisplay();
  if (!display) return System::clearWindowShape(window);
  XShapeCombineMask(display, static_cast<::Window>(window->winId()), ShapeBounding, 0, 0, None, ShapeSet);
  XFlush(display);
}

// --- keyboard layout --------------------------------------------------------

_XkbDesc* X11System::keyboardDescription() {
  if (!xkb_ && display_) xkb_ = XkbGetMap(display_, XkbAllClientInfoMask, XkbUseCoreKbd);
  return xkb_;
}

bool X11System::keyboardLayoutAvailable() { return keyboardDescription() != nullptr; }

std::optional<std::u16string> X11System::translateKey(std::uint16_t keyCode, std::uint32_t modifierState) {
  XkbDescPtr xkb = keyboardDescription();
  if (!xkb) return std::nullopt;
  unsigned int mods = (modifierState & 2) ? ShiftMask : 0;
  if (modifierState & 8) {
    // Option selects AltGr's level where Right Alt is AltGr. Elsewhere it is
    // posted as Alt, which selects no level: what a key types with it is not
    // known here.
    const unsigned int altGr = kRightAltKey;
    if (altGr < xkb->min_key_code || altGr > xkb->max_key_code || XkbKeyNumSyms(xkb, altGr) < 1 || XkbKeySymEntry(xkb, altGr, 0, 0) != XK_ISO_Level3_Shift) return std::nullopt;
    const unsigned int level3 = xkb->map->modmap[altGr];
    if (level3 == 0) return std::nullopt;
    mods |= level3;
  }
  const unsigned int keycode = keyCode;
  if (!isKeycode(keycode) || keycode < xkb->min_key_code || keycode > xkb->max_key_code) return std::nullopt;
  XkbStateRec state;
  int group = 0;
  if (XkbGetState(display_, XkbUseCoreKbd, &state) == Success) group = state.group;
  unsigned int modsOut = 0;
  KeySym keysym = NoSymbol;
  if (!XkbTranslateKeyCode(xkb, static_cast<KeyCode>(keycode), XkbBuildCoreState(mods, group), &modsOut, &keysym))
    return std::nullopt;
  const char32_t cp = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(keysym));
  if (cp == 0) return std::nullopt;
  if (cp < 0x10000) return std::u16string(1, static_cast<char16_t>(cp));
  const char32_t v = cp - 0x10000;
  return std::u16string{static_cast<char16_t>(0xD800 + (v >> 10)), static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
}

// --- permissions: X lets every client of the display inject and read it ------

bool X11System::isProcessTrusted() { return xtest_; }
bool X11System::requestProcessTrust() { return xtest_; }
bool X11System::preflightScreenCaptureAccess() { return display_ != nullptr; }
bool X11System::requestScreenCaptureAccess() { return display_ != nullptr; }

// --- session, login item, workspace, process --------------------------------

std::optional<bool> X11System::sessionScreenIsLocked() { return DesktopSession::screenLocked(); }
bool X11System::loginItemServiceAvailable() { return true; }
bool X11System::loginItemEnabled() { return DesktopSession::autostartEnabled(); }
bool X11System::registerLoginItem() { return DesktopSession::enableAutostart(programPath()); }
bool X11System::unregisterLoginItem() { return DesktopSession::disableAutostart(); }

// The desktop has no privacy settings to open: any X client may inject input
// and read the screen.
bool X11System::openPermissionSettings(PermissionPane) { return false; }

QString X11System::programPath() { return QCoreApplication::applicationFilePath(); }

bool X11System::launchProcess(const QString& program, const QStringList& arguments) {
  return QProcess::startDetached(program, arguments);
}

void X11System::terminateApplication() { QCoreApplication::quit(); }

std::shared_ptr<void> X11System::beginActivity(std::uint64_t, const QString& reason) {
  return DesktopSession::inhibitIdleSleep(reason);
}

double X11System::doubleClickInterval() {
  return QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
}

double X11System::now() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

}  // namespace kelo::runner
