#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "base/json.h"

class QKeyEvent;

namespace kelo {

// The keyboard side of the viewer page: what each key event of the video area
// sends to the host, the remapping of the command keys for Windows hosts, key
// taps and clicks as message sequences, and the keys of the shortcut bar and of
// the key menu. Every message goes out through ViewerSession::sendInput, in
// the order given.
class ViewerKeys {
 public:
  ViewerKeys() = delete;

  // Usages the page names.
  static constexpr int kEnter = 40;
  static constexpr int kLeftControl = 224;
  static constexpr int kLeftShift = 225;
  static constexpr int kLeftAlt = 226;
  static constexpr int kLeftGui = 227;
  static constexpr int kRightControl = 228;
  static constexpr int kRightGui = 231;

  // With smart keys on and a host whose os is "windows", the Command (Windows)
  // keys become the Control keys (227 -> 224, 231 -> 228), so that the local
  // Command+C copies on the host; every other key passes unchanged.
  static int mapKey(int k, bool smartKeys, const QString& os);

  // "kd" for each modifier in order, "kd" and "ku" of the key, "ku" for each
  // modifier in reverse order. The keys are sent as given (not mapped).
  static QList<Json> tapKey(int key, const QList<int>& mods = {});
  // "md" then "mu" of button b.
  static QList<Json> click(int b);

  // What the video area's key handler knows besides the event.
  struct KeyContext {
    bool connected = false;  // the session's state is connected
    QString os;              // the host's operating system as it reports it
    bool smartKeys = true;
  };
  // What becomes of one key event.
  struct KeyOutcome {
    // False: the event passes on to the toolkit (the session is not connected).
    bool handled = false;
    // The message to send, if any; a handled event may send nothing.
    std::optional<Json> message;
  };
  // The key handler of the video area. While connected every key event is
  // handled, so that no key (Tab, F11, shortcuts) acts locally: the page also
  // accepts QEvent::ShortcutOverride and keeps Tab from moving the focus.
  // A press or auto-repeat press sends "kd", a release "ku", of the key's
  // usage (HidUsage::forKeyEvent) through mapKey; a host whose os is "android"
  // gets the text of a press that types a printable character as "tx"
  // instead. Qt reports auto-repeat as release/press pairs: the releases of
  // those pairs send nothing, so the host sees one press, repeats, one release.
  // A key without a usage on the keyboard page sends nothing.
  static KeyOutcome onKey(const QKeyEvent& event, const KeyContext& context);

  // A chip of the shortcut bar.
  struct KeyChip {
    QString label;
    int key;
    QList<int> mods;
  };
  // The shortcut bar's chips in the order shown.
  static const QList<KeyChip>& shortcutBar();

  // A key combination of the toolbar's key menu.
  struct KeyCombo {
    QString value;  // the menu entry's value
    QString label;
    int key;
    QList<int> mods;  // pressed in this order, released in reverse
  };
  // The key menu's combinations in menu order.
  static const QList<KeyCombo>& keyMenu();
  // The combination of a menu value; nullptr for another value.
  static const KeyCombo* keyMenuEntry(const QString& value);
};

}  // namespace kelo
