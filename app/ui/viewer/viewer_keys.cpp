/*
 * Turns Qt key events into messages for the host and holds the page's fixed key tables. onKey
 * checks the connection, then Android text, then the event's keyboard usage, which it passes
 * through mapKey. tapKey and click build ordered down/up sequences. The shortcut bar and key menu
 * lists are built once, on the first call, and returned by reference.
 */
#include "app/ui/viewer/viewer_keys.h"

#include <QKeyEvent>

#include "app/core/protocol/input_msg.h"
#include "app/ui/viewer/hid_usage.h"

namespace kelo {

// If smart keys are off or the host is not "windows", k comes back untouched. Otherwise only the
// two GUI usages change: for example, 227 becomes 224.
int ViewerKeys::mapKey(int k, bool smartKeys, const QString& os) {
  if (!smartKeys || os != QLatin1String("windows")) return k;
  if (k == kLeftGui) return kLeftControl;
  if (k == kRightGui) return kRightControl;
  return k;
}

// With mods {224, 225} and key 6 the list is kd 224, kd 225, kd 6, ku 6, ku 225, ku 224, so the
// modifiers wrap the key.
QList<Json> ViewerKeys::tapKey(int key, const QList<int>& mods) {
  QList<Json> out;
  for (int m : mods) out.append(InputMsg::keyDown(m));
  out.append(InputMsg::keyDown(key));
  out.append(InputMsg::keyUp(key));
  for (auto it = mods.crbegin(); it != mods.crend(); ++it) out.append(InputMsg::keyUp(*it));
  return out;
}

QList<Json> ViewerKeys::click(int b) { return {InputMsg::down(b), InputMsg::up(b)}; }

ViewerKeys::KeyOutcome ViewerKeys::onKey(const QKeyEvent& event, const KeyContext& context) {
  // The default outcome has handled false, so the toolkit acts on the key.
  if (!context.connected) return {};
  const bool press = event.type() == QEvent::KeyPress;
  // An auto-repeat release is Qt's half of a repeat, not the key going up.
  const bool release = event.type() == QEvent::KeyRelease && !event.isAutoRepeat();
  // Only presses are checked here. Text starting with a control code (31 or below, or 127) falls
  // through to the usage path.
  if (context.os == QLatin1String("android") && press) {
    const QString text = event.text();
    if (!text.isEmpty() && text.at(0).unicode() > 31 && text.at(0).unicode() != 127)
      return {true, InputMsg::text(text)};
  }
  // An auto-repeat release is neither a press nor a release here, so it is swallowed without a
  // message.
  if (!press && !release) return {true, std::nullopt};
  // Only the low 16 bits are kept. A zero result sends nothing.
  const int usage = HidUsage::forKeyEvent(event) & 0xFFFF;
  if (usage == 0) return {true, std::nullopt};
  const int k = mapKey(usage, context.smartKeys, context.os);
  return {true, press ? InputMsg::keyDown(k) : InputMsg::keyUp(k)};
}

const QList<ViewerKeys::KeyChip>& ViewerKeys::shortcutBar() {
  // The lambda runs once, on the first call; later calls return the same list.
  static const QList<KeyChip> chips = [] {
    QList<KeyChip> c{
        {QStringLiteral("Esc"), 41, {}},
        {QStringLiteral("Tab"), 43, {}},
        {QStringLiteral("⌫"), 42, {}},
        {QStringLiteral("←"), 80, {}},
        {QStringLiteral("↑"), 82, {}},
        {QStringLiteral("↓"), 81, {}},
        {QStringLiteral("→"), 79, {}},
        {QStringLiteral("Ctrl+C"), 6, {kLeftControl}},
        {QStringLiteral("Ctrl+V"), 25, {kLeftControl}},
        {QStringLiteral("Ctrl+Z"), 29, {kLeftControl}},
        {QStringLiteral("⌘C"), 6, {kLeftGui}},
        {QStringLiteral("⌘V"), 25, {kLeftGui}},
        {QStringLiteral("Alt+Tab"), 43, {kLeftAlt}},
        {QStringLiteral("Win/⌘"), kLeftGui, {}},
    };
    // Appends F1 to F12 as usages 58 through 69.
    for (int n = 0; n < 12; ++n) c.append({QStringLiteral("F%1").arg(n + 1), 58 + n, {}});
    return c;
  }();
  return chips;
}

const QList<ViewerKeys::KeyCombo>& ViewerKeys::keyMenu() {
  static const QList<KeyCombo> combos{
      {QStringLiteral("cad"), QStringLiteral("Ctrl+Alt+Del gönder"), 76, {kLeftControl, kLeftAlt}},
      {QStringLiteral("taskmgr"), QStringLiteral("Görev Yöneticisi (Ctrl+Shift+Esc)"), 41, {kLeftControl, kLeftShift}},
      {QStringLiteral("desktop"), QStringLiteral("Masaüstünü göster (Win+D)"), 7, {kLeftGui}},
      {QStringLiteral("winl"), QStringLiteral("Windows kilitle (Win+L)"), 15, {kLeftGui}},
      {QStringLiteral("lock"), QStringLiteral("Mac kilitle (Ctrl+Cmd+Q)"), 20, {kLeftControl, kLeftGui}},
  };
  return combos;
}

const ViewerKeys::KeyCombo* ViewerKeys::keyMenuEntry(const QString& value) {
  // Returns the first match from a linear search. The pointer stays valid because the list is
  // static.
  for (const auto& c : keyMenu())
    if (c.value == value) return &c;
  return nullptr;
}

}  // namespace kelo
