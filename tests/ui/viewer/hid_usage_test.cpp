/*
 * Tests the mapping from key codes to keyboard usages in three ways. The table is checked against
 * the kernel's own key names and values, read from its header. XKB keymaps for the US and Turkish
 * Q layouts must give, for each keysym, the usage of the key's physical place. Qt keys and key
 * events are checked last: a scan code decides the place, and the Qt key counts only when there is
 * no scan code.
 */
#include "app/ui/viewer/hid_usage.h"

#include <map>
#include <set>
#include <string>

#include <QFile>
#include <QKeyEvent>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

namespace kelo {
namespace {

// The kernel's key names and values, read from its header.
std::map<std::string, int> kernelKeyCodes() {
  QFile f(QStringLiteral("/usr/include/linux/input-event-codes.h"));
  // An unreadable header gives an empty map, and the callers' size and count asserts then fail the
  // test.
  if (!f.open(QIODevice::ReadOnly)) return {};
  std::map<std::string, int> codes;
  // Matches only KEY_ defines whose value is a decimal or hex literal; a define whose value is
  // another macro name is not matched.
  static const QRegularExpression line(QStringLiteral(R"(^#define\s+(KEY_\w+)\s+(0x[0-9a-fA-F]+|\d+)\b)"));
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const auto m = line.match(QString::fromLatin1(raw));
    // Base 0 lets toInt read both hex such as "0x1e" and decimal; a name defined twice keeps the
    // last value.
    if (m.hasMatch()) codes[m.captured(1).toStdString()] = m.captured(2).toInt(nullptr, 0);
  }
  return codes;
}

TEST(HidUsage, TableNamesTheKernelsKeysByTheirValues) {
  const auto kernel = kernelKeyCodes();
  // More than 200 KEY_ names shows that the header was found and parsed.
  ASSERT_GT(kernel.size(), 200u) << "kernel header not readable";
  std::set<int> codes, usages;
  for (const auto& k : HidUsage::evdevKeys()) {
    const auto it = kernel.find(k.name);
    ASSERT_NE(it, kernel.end()) << k.name;
    EXPECT_EQ(it->second, k.code) << k.name;
    // Each evdev code and each usage may appear only once in the table, so the mapping is
    // one-to-one both ways.
    EXPECT_TRUE(codes.insert(k.code).second) << "code twice: " << k.name;
    EXPECT_TRUE(usages.insert(k.usage).second) << "usage twice: " << k.name;
    // Usages must stay within the range spanned by the named cases below, from KEY_A's 0x04 to
    // KEY_RIGHTMETA's 0xE7 (231).
    EXPECT_GE(k.usage, 0x04) << k.name;
    EXPECT_LE(k.usage, 0xE7) << k.name;
    EXPECT_EQ(HidUsage::fromEvdev(k.code), k.usage) << k.name;
    // An X11 key code is the evdev code plus 8, so the kernel code 30 for KEY_A and X11 key code
    // 38 must give the same usage.
    EXPECT_EQ(HidUsage::fromX11Keycode(quint32(k.code + 8)), k.usage) << k.name;
  }
}

// Each name must exist in the header and map to the usage listed next to it.
TEST(HidUsage, NamedKeysOfTheKeyboardPage) {
  const auto kernel = kernelKeyCodes();
  // Usages as the keyboard page names them, with the kernel key in that place.
  const struct {
    const char* key;
    int usage;
  } cases[] = {
      {"KEY_A", 0x04},          {"KEY_Z", 0x1D},         {"KEY_1", 0x1E},        {"KEY_0", 0x27},
      {"KEY_ENTER", 0x28},      {"KEY_ESC", 0x29},       {"KEY_BACKSPACE", 0x2A}, {"KEY_TAB", 0x2B},
      {"KEY_SPACE", 0x2C},      {"KEY_GRAVE", 0x35},     {"KEY_CAPSLOCK", 0x39}, {"KEY_F1", 0x3A},
      {"KEY_F12", 0x45},        {"KEY_SYSRQ", 0x46},     {"KEY_DELETE", 0x4C},   {"KEY_RIGHT", 0x4F},
      {"KEY_UP", 0x52},         {"KEY_KPENTER", 0x58},   {"KEY_KP0", 0x62},      {"KEY_102ND", 0x64},
      {"KEY_COMPOSE", 0x65},    {"KEY_F13", 0x68},       {"KEY_F24", 0x73},      {"KEY_MUTE", 0x7F},
      {"KEY_LEFTCTRL", 224},    {"KEY_LEFTSHIFT", 225},  {"KEY_LEFTALT", 226},   {"KEY_LEFTMETA", 227},
      {"KEY_RIGHTCTRL", 228},   {"KEY_RIGHTSHIFT", 229}, {"KEY_RIGHTALT", 230},  {"KEY_RIGHTMETA", 231},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(kernel.count(c.key)) << c.key;
    EXPECT_EQ(HidUsage::fromEvdev(kernel.at(c.key)), c.usage) << c.key;
  }
}

// KEY_RESERVED and the media and system keys have no keyboard usage and give 0. So do the negative
// and too-large codes checked after them.
TEST(HidUsage, KeysWithoutAKeyboardUsageAndCodesOutOfRangeGiveNone) {
  const auto kernel = kernelKeyCodes();
  for (const char* name : {"KEY_RESERVED", "KEY_PLAYPAUSE", "KEY_NEXTSONG", "KEY_HOMEPAGE", "KEY_MAIL", "KEY_SLEEP"}) {
    ASSERT_TRUE(kernel.count(name)) << name;
    EXPECT_EQ(HidUsage::fromEvdev(kernel.at(name)), 0) << name;
  }
  EXPECT_EQ(HidUsage::fromEvdev(-1), 0);
  EXPECT_EQ(HidUsage::fromEvdev(248), 0);
  EXPECT_EQ(HidUsage::fromEvdev(100000), 0);
  // X11 key codes 0 and 7 lie below the offset of 8 and so name no evdev key. 256 and the largest
  // unsigned value must also give 0.
  for (quint32 keycode : {0u, 7u, 256u, 0xFFFFFFFFu}) EXPECT_EQ(HidUsage::fromX11Keycode(keycode), 0) << keycode;
}

// Level-one keysym of every key code of an XKB keymap made from the system's
// layout data, as X11 with evdev key codes would load it.
class XkbLayout {
 public:
  // XKB_CONTEXT_NO_ENVIRONMENT_NAMES stops XKB_DEFAULT_* environment variables from changing the
  // names, so the keymap depends only on the layout passed in.
  explicit XkbLayout(const char* layout) {
    ctx_ = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    // Rules "evdev" and model "pc105" with the given layout, and empty variant and options.
    xkb_rule_names names{"evdev", "pc105", layout, "", ""};
    if (ctx_) keymap_ = xkb_keymap_new_from_names(ctx_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  }
  ~XkbLayout() {
    xkb_keymap_unref(keymap_);
    xkb_context_unref(ctx_);
  }
  bool ok() const { return keymap_ != nullptr; }
  // keysym name -> the key codes whose first level types it
  std::map<std::string, std::set<quint32>> keycodesBySym() const {
    std::map<std::string, std::set<quint32>> out;
    // Walks every key code from the keymap's minimum to its maximum at layout 0, level 0. Keys
    // with no symbol there are skipped, and a keysym found on several keys keeps all their codes.
    for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap_); kc <= xkb_keymap_max_keycode(keymap_); ++kc) {
      const xkb_keysym_t* syms = nullptr;
      if (xkb_keymap_key_get_syms_by_level(keymap_, kc, 0, 0, &syms) < 1) continue;
      char name[64];
      // Only the first keysym of that level is used, and one without a name is left out.
      if (xkb_keysym_get_name(syms[0], name, sizeof name) > 0) out[name].insert(kc);
    }
    return out;
  }

 private:
  xkb_context* ctx_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
};

struct SymUsage {
  const char* sym;
  int usage;
};

// Keys whose legend is the same on both layouts.
const SymUsage kCommonKeys[] = {
    {"1", 0x1E}, {"2", 0x1F}, {"3", 0x20}, {"4", 0x21}, {"5", 0x22}, {"6", 0x23}, {"7", 0x24}, {"8", 0x25},
    {"9", 0x26}, {"0", 0x27}, {"q", 0x14}, {"w", 0x1A}, {"e", 0x08}, {"r", 0x15}, {"t", 0x17}, {"y", 0x1C},
    {"u", 0x18}, {"o", 0x12}, {"p", 0x13}, {"a", 0x04}, {"s", 0x16}, {"d", 0x07}, {"f", 0x09}, {"g", 0x0A},
    {"h", 0x0B}, {"j", 0x0D}, {"k", 0x0E}, {"l", 0x0F}, {"z", 0x1D}, {"x", 0x1B}, {"c", 0x06}, {"v", 0x19},
    {"b", 0x05}, {"n", 0x11}, {"m", 0x10}, {"less", 0x64},
    {"Return", 0x28}, {"Escape", 0x29}, {"BackSpace", 0x2A}, {"Tab", 0x2B}, {"space", 0x2C},
    {"Caps_Lock", 0x39}, {"F1", 0x3A}, {"F2", 0x3B}, {"F3", 0x3C}, {"F4", 0x3D}, {"F5", 0x3E}, {"F6", 0x3F},
    {"F7", 0x40}, {"F8", 0x41}, {"F9", 0x42}, {"F10", 0x43}, {"F11", 0x44}, {"F12", 0x45},
    {"Print", 0x46}, {"Scroll_Lock", 0x47}, {"Pause", 0x48}, {"Insert", 0x49}, {"Home", 0x4A},
    {"Prior", 0x4B}, {"Delete", 0x4C}, {"End", 0x4D}, {"Next", 0x4E}, {"Right", 0x4F}, {"Left", 0x50},
    {"Down", 0x51}, {"Up", 0x52}, {"Num_Lock", 0x53}, {"KP_Divide", 0x54}, {"KP_Multiply", 0x55},
    {"KP_Subtract", 0x56}, {"KP_Add", 0x57}, {"KP_Enter", 0x58}, {"KP_End", 0x59}, {"KP_Down", 0x5A},
    {"KP_Next", 0x5B}, {"KP_Left", 0x5C}, {"KP_Begin", 0x5D}, {"KP_Right", 0x5E}, {"KP_Home", 0x5F},
    {"KP_Up", 0x60}, {"KP_Prior", 0x61}, {"KP_Insert", 0x62}, {"KP_Delete", 0x63}, {"Menu", 0x65},
    {"Control_L", 224}, {"Shift_L", 225}, {"Alt_L", 226}, {"Super_L", 227},
    {"Control_R", 228}, {"Shift_R", 229}, {"Super_R", 231},
};

// The US layout's own legends.
const SymUsage kUsKeys[] = {
    {"minus", 0x2D},     {"equal", 0x2E},      {"bracketleft", 0x2F}, {"bracketright", 0x30}, {"backslash", 0x31},
    {"semicolon", 0x33}, {"apostrophe", 0x34}, {"grave", 0x35},       {"comma", 0x36},        {"period", 0x37},
    {"slash", 0x38},     {"i", 0x0C},          {"Alt_R", 230},
};

// Turkish Q: the same places carry other legends, and "i" sits where the US
// apostrophe is while the US "i" key types the dotless ı.
const SymUsage kTrKeys[] = {
    {"asterisk", 0x2D},   {"minus", 0x2E},      {"gbreve", 0x2F},   {"udiaeresis", 0x30}, {"comma", 0x31},
    {"scedilla", 0x33},   {"i", 0x34},          {"quotedbl", 0x35}, {"odiaeresis", 0x36}, {"ccedilla", 0x37},
    {"period", 0x38},     {"idotless", 0x0C},   {"ISO_Level3_Shift", 230},
};

// For each entry, the layout must type the keysym on some key. Every key code typing it that has a
// nonzero usage must give exactly that entry's usage, and at least one must do so. On "tr", for
// example, keysym i must come from usage 0x34, not the US 0x0C.
void expectLayout(const char* layout, std::initializer_list<std::span<const SymUsage>> tables) {
  XkbLayout xkb(layout);
  ASSERT_TRUE(xkb.ok()) << "no XKB keymap for " << layout;
  const auto bySym = xkb.keycodesBySym();
  for (const auto& table : tables) {
    for (const auto& c : table) {
      const auto it = bySym.find(c.sym);
      ASSERT_NE(it, bySym.end()) << layout << ": no key types " << c.sym;
      // Some keysyms sit on a second, virtual key code too; the physical key gives the usage.
      bool found = false;
      // Key codes that give usage 0 are skipped, so a keysym also placed on a virtual key code
      // does not fail the test.
      for (quint32 kc : it->second) {
        const int usage = HidUsage::fromX11Keycode(kc);
        if (usage == 0) continue;
        EXPECT_EQ(usage, c.usage) << layout << ": " << c.sym << " at key code " << kc;
        found = found || usage == c.usage;
      }
      EXPECT_TRUE(found) << layout << ": " << c.sym;
    }
  }
}

TEST(HidUsage, EveryKeyOfTheUsLayoutGivesItsUsage) { expectLayout("us", {kCommonKeys, kUsKeys}); }

// Turkish Q is checked against the common keys and kTrKeys, so the same usages are expected under
// the Turkish legends.
TEST(HidUsage, EveryKeyOfTheTurkishQLayoutGivesTheUsageOfItsPlace) { expectLayout("tr", {kCommonKeys, kTrKeys}); }

// With no scan code, fromQtKey maps by place on a US keyboard: a shifted symbol gives its base
// key, so Exclam gives 1's 0x1E and Question gives slash's 0x38. KeypadModifier moves Enter, Left,
// 7 and Minus to their keypad keys, and keys with no US place give 0.
TEST(HidUsage, QtKeysWithoutAScanCodeGiveTheirUsKeysPlace) {
  const struct {
    int key;
    Qt::KeyboardModifiers mods;
    int usage;
  } cases[] = {
      {Qt::Key_A, {}, 0x04},
      {Qt::Key_Z, Qt::ShiftModifier, 0x1D},
      {Qt::Key_1, {}, 0x1E},
      {Qt::Key_0, {}, 0x27},
      {Qt::Key_Exclam, Qt::ShiftModifier, 0x1E},
      {Qt::Key_Return, {}, 0x28},
      {Qt::Key_Enter, Qt::KeypadModifier, 0x58},
      {Qt::Key_Escape, {}, 0x29},
      {Qt::Key_Backtab, Qt::ShiftModifier, 0x2B},
      {Qt::Key_Question, Qt::ShiftModifier, 0x38},
      {Qt::Key_F1, {}, 0x3A},
      {Qt::Key_F12, {}, 0x45},
      {Qt::Key_F13, {}, 0x68},
      {Qt::Key_Left, {}, 0x50},
      {Qt::Key_Left, Qt::KeypadModifier, 0x5C},
      {Qt::Key_7, Qt::KeypadModifier, 0x5F},
      {Qt::Key_Minus, {}, 0x2D},
      {Qt::Key_Minus, Qt::KeypadModifier, 0x56},
      {Qt::Key_Control, {}, 224},
      {Qt::Key_Shift, {}, 225},
      {Qt::Key_Alt, {}, 226},
      {Qt::Key_Meta, {}, 227},
      {Qt::Key_Super_R, {}, 231},
      {Qt::Key_AltGr, {}, 230},
      {Qt::Key_VolumeUp, {}, 0},
      {Qt::Key_unknown, {}, 0},
      {0x131, {}, 0},  // ı: no place on a US keyboard
  };
  // std::hex prints the failing Qt key in hex, as Qt's key constants are written.
  for (const auto& c : cases) EXPECT_EQ(HidUsage::fromQtKey(c.key, c.mods), c.usage) << std::hex << c.key;
}

TEST(HidUsage, AKeyEventsScanCodeWinsOverItsQtKey) {
  // Turkish Q: the key in the US "i" place types ı; the scan code says where it is.
  const QKeyEvent dotless(QEvent::KeyPress, 0x131, Qt::NoModifier, 23 + 8, 0x2b9, 0, QStringLiteral("ı"));
  EXPECT_EQ(HidUsage::forKeyEvent(dotless), 0x0C);
  // A media key has a scan code but no usage: the Qt key does not stand in for it.
  const QKeyEvent media(QEvent::KeyPress, Qt::Key_MediaPlay, Qt::NoModifier, 164 + 8, 0, 0);
  // The scan code is present but maps to no usage, and the result stays 0 instead of falling back
  // to Key_MediaPlay.
  EXPECT_EQ(HidUsage::forKeyEvent(media), 0);
  // No scan code (an event made by a program): the Qt key's place.
  const QKeyEvent synthetic(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
  // This constructor sets no native scan code, so the Qt key decides: Key_C gives c's place 0x06,
  // and Control does not change it.
  EXPECT_EQ(HidUsage::forKeyEvent(synthetic), 0x06);
}

}  // namespace
}  // namespace kelo
