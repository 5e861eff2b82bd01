/*
 * Maps keys to HID keyboard usages from kernel (evdev) codes, X11 key codes or Qt key values, with
 * 0 meaning no usage. A compile-time array built from kEvdevKeys answers kernel and X11 codes with
 * a single index. Qt keys go through arithmetic ranges and two small tables, searched in order.
 * forKeyEvent uses the physical scan code when the event carries one and falls back to the Qt key
 * otherwise.
 */
#include "app/ui/viewer/hid_usage.h"

#include <array>

#include <QKeyEvent>

namespace kelo {

namespace {

// Kernel key -> usage, the inverse of the keyboard page's assignment to kernel
// codes. Where the kernel gives several usages one code (the US "\" key and the
// ISO key beside Enter are both KEY_BACKSLASH; Delete, Clear and keypad Clear
// are all KEY_DELETE), the code stands for the usage of the key a PC keyboard has.
constexpr HidUsage::EvdevKey kEvdevKeys[] = {
    {"KEY_A", 30, 0x04},
    {"KEY_B", 48, 0x05},
    {"KEY_C", 46, 0x06},
    {"KEY_D", 32, 0x07},
    {"KEY_E", 18, 0x08},
    {"KEY_F", 33, 0x09},
    {"KEY_G", 34, 0x0A},
    {"KEY_H", 35, 0x0B},
    {"KEY_I", 23, 0x0C},
    {"KEY_J", 36, 0x0D},
    {"KEY_K", 37, 0x0E},
    {"KEY_L", 38, 0x0F},
    {"KEY_M", 50, 0x10},
    {"KEY_N", 49, 0x11},
    {"KEY_O", 24, 0x12},
    {"KEY_P", 25, 0x13},
    {"KEY_Q", 16, 0x14},
    {"KEY_R", 19, 0x15},
    {"KEY_S", 31, 0x16},
    {"KEY_T", 20, 0x17},
    {"KEY_U", 22, 0x18},
    {"KEY_V", 47, 0x19},
    {"KEY_W", 17, 0x1A},
    {"KEY_X", 45, 0x1B},
    {"KEY_Y", 21, 0x1C},
    {"KEY_Z", 44, 0x1D},
    {"KEY_1", 2, 0x1E},
    {"KEY_2", 3, 0x1F},
    {"KEY_3", 4, 0x20},
    {"KEY_4", 5, 0x21},
    {"KEY_5", 6, 0x22},
    {"KEY_6", 7, 0x23},
    {"KEY_7", 8, 0x24},
    {"KEY_8", 9, 0x25},
    {"KEY_9", 10, 0x26},
    {"KEY_0", 11, 0x27},
    {"KEY_ENTER", 28, 0x28},
    {"KEY_ESC", 1, 0x29},
    {"KEY_BACKSPACE", 14, 0x2A},
    {"KEY_TAB", 15, 0x2B},
    {"KEY_SPACE", 57, 0x2C},
    {"KEY_MINUS", 12, 0x2D},
    {"KEY_EQUAL", 13, 0x2E},
    {"KEY_LEFTBRACE", 26, 0x2F},
    {"KEY_RIGHTBRACE", 27, 0x30},
    {"KEY_BACKSLASH", 43, 0x31},
    {"KEY_SEMICOLON", 39, 0x33},
    {"KEY_APOSTROPHE", 40, 0x34},
    {"KEY_GRAVE", 41, 0x35},
    {"KEY_COMMA", 51, 0x36},
    {"KEY_DOT", 52, 0x37},
    {"KEY_SLASH", 53, 0x38},
    {"KEY_CAPSLOCK", 58, 0x39},
    {"KEY_F1", 59, 0x3A},
    {"KEY_F2", 60, 0x3B},
    {"KEY_F3", 61, 0x3C},
    {"KEY_F4", 62, 0x3D},
    {"KEY_F5", 63, 0x3E},
    {"KEY_F6", 64, 0x3F},
    {"KEY_F7", 65, 0x40},
    {"KEY_F8", 66, 0x41},
    {"KEY_F9", 67, 0x42},
    {"KEY_F10", 68, 0x43},
    {"KEY_F11", 87, 0x44},
    {"KEY_F12", 88, 0x45},
    {"KEY_SYSRQ", 99, 0x46},  // the Print Screen key
    {"KEY_SCROLLLOCK", 70, 0x47},
    {"KEY_PAUSE", 119, 0x48},
    {"KEY_INSERT", 110, 0x49},
    {"KEY_HOME", 102, 0x4A},
    {"KEY_PAGEUP", 104, 0x4B},
    {"KEY_DELETE", 111, 0x4C},
    {"KEY_END", 107, 0x4D},
    {"KEY_PAGEDOWN", 109, 0x4E},
    {"KEY_RIGHT", 106, 0x4F},
    {"KEY_LEFT", 105, 0x50},
    {"KEY_DOWN", 108, 0x51},
    {"KEY_UP", 103, 0x52},
    {"KEY_NUMLOCK", 69, 0x53},
    {"KEY_KPSLASH", 98, 0x54},
    {"KEY_KPASTERISK", 55, 0x55},
    {"KEY_KPMINUS", 74, 0x56},
    {"KEY_KPPLUS", 78, 0x57},
    {"KEY_KPENTER", 96, 0x58},
    {"KEY_KP1", 79, 0x59},
    {"KEY_KP2", 80, 0x5A},
    {"KEY_KP3", 81, 0x5B},
    {"KEY_KP4", 75, 0x5C},
    {"KEY_KP5", 76, 0x5D},
    {"KEY_KP6", 77, 0x5E},
    {"KEY_KP7", 71, 0x5F},
    {"KEY_KP8", 72, 0x60},
    {"KEY_KP9", 73, 0x61},
    {"KEY_KP0", 82, 0x62},
    {"KEY_KPDOT", 83, 0x63},
    {"KEY_102ND", 86, 0x64},  // the ISO key beside the left Shift
    {"KEY_COMPOSE", 127, 0x65},  // the Menu (Application) key
    {"KEY_POWER", 116, 0x66},
    {"KEY_KPEQUAL", 117, 0x67},
    {"KEY_F13", 183, 0x68},
    {"KEY_F14", 184, 0x69},
    {"KEY_F15", 185, 0x6A},
    {"KEY_F16", 186, 0x6B},
    {"KEY_F17", 187, 0x6C},
    {"KEY_F18", 188, 0x6D},
    {"KEY_F19", 189, 0x6E},
    {"KEY_F20", 190, 0x6F},
    {"KEY_F21", 191, 0x70},
    {"KEY_F22", 192, 0x71},
    {"KEY_F23", 193, 0x72},
    {"KEY_F24", 194, 0x73},
    {"KEY_OPEN", 134, 0x74},  // Execute
    {"KEY_HELP", 138, 0x75},
    {"KEY_PROPS", 130, 0x76},  // Menu
    {"KEY_FRONT", 132, 0x77},  // Select
    {"KEY_STOP", 128, 0x78},
    {"KEY_AGAIN", 129, 0x79},
    {"KEY_UNDO", 131, 0x7A},
    {"KEY_CUT", 137, 0x7B},
    {"KEY_COPY", 133, 0x7C},
    {"KEY_PASTE", 135, 0x7D},
    {"KEY_FIND", 136, 0x7E},
    {"KEY_MUTE", 113, 0x7F},
    {"KEY_VOLUMEUP", 115, 0x80},
    {"KEY_VOLUMEDOWN", 114, 0x81},
    {"KEY_KPCOMMA", 121, 0x85},
    {"KEY_RO", 89, 0x87},
    {"KEY_KATAKANAHIRAGANA", 93, 0x88},
    {"KEY_YEN", 124, 0x89},
    {"KEY_HENKAN", 92, 0x8A},
    {"KEY_MUHENKAN", 94, 0x8B},
    {"KEY_KPJPCOMMA", 95, 0x8C},
    {"KEY_HANGEUL", 122, 0x90},
    {"KEY_HANJA", 123, 0x91},
    {"KEY_KATAKANA", 90, 0x92},
    {"KEY_HIRAGANA", 91, 0x93},
    {"KEY_ZENKAKUHANKAKU", 85, 0x94},
    {"KEY_KPLEFTPAREN", 179, 0xB6},
    {"KEY_KPRIGHTPAREN", 180, 0xB7},
    {"KEY_KPPLUSMINUS", 118, 0xD7},
    {"KEY_LEFTCTRL", 29, 0xE0},
    {"KEY_LEFTSHIFT", 42, 0xE1},
    {"KEY_LEFTALT", 56, 0xE2},
    {"KEY_LEFTMETA", 125, 0xE3},
    {"KEY_RIGHTCTRL", 97, 0xE4},
    {"KEY_RIGHTSHIFT", 54, 0xE5},
    {"KEY_RIGHTALT", 100, 0xE6},
    {"KEY_RIGHTMETA", 126, 0xE7},
};

// X11 key codes are 8..255, so kernel codes up to 247 can arrive.
constexpr int kEvdevCodes = 248;

// Inverts kEvdevKeys at compile time into an array indexed by kernel code; codes without a row
// stay 0, and if two rows named the same code the later row would win. Example: the row {"KEY_A",
// 30, 0x04} sets t[30] to 0x04.
constexpr std::array<quint8, kEvdevCodes> kUsageByCode = [] {
  std::array<quint8, kEvdevCodes> t{};
  // The narrowing cast loses nothing: no usage in the table is above 0xE7.
  for (const auto& k : kEvdevKeys) t[k.code] = static_cast<quint8>(k.usage);
  return t;
}();

// One Qt key value and the usage it maps to.
struct QtKeyUsage {
  int key;
  int usage;
};

// Qt keys at their place on a US keyboard, shifted symbols on their key.
constexpr QtKeyUsage kQtKeys[] = {
    {Qt::Key_Return, 0x28},       {Qt::Key_Enter, 0x28},       {Qt::Key_Escape, 0x29},
    {Qt::Key_Backspace, 0x2A},    {Qt::Key_Tab, 0x2B},         {Qt::Key_Backtab, 0x2B},
    {Qt::Key_Space, 0x2C},        {Qt::Key_Minus, 0x2D},       {Qt::Key_Underscore, 0x2D},
    {Qt::Key_Equal, 0x2E},        {Qt::Key_Plus, 0x2E},        {Qt::Key_BracketLeft, 0x2F},
    {Qt::Key_BraceLeft, 0x2F},    {Qt::Key_BracketRight, 0x30}, {Qt::Key_BraceRight, 0x30},
    {Qt::Key_Backslash, 0x31},    {Qt::Key_Bar, 0x31},         {Qt::Key_Semicolon, 0x33},
    {Qt::Key_Colon, 0x33},        {Qt::Key_Apostrophe, 0x34},  {Qt::Key_QuoteDbl, 0x34},
    {Qt::Key_QuoteLeft, 0x35},    {Qt::Key_AsciiTilde, 0x35},  {Qt::Key_Comma, 0x36},
    {Qt::Key_Less, 0x36},         {Qt::Key_Period, 0x37},      {Qt::Key_Greater, 0x37},
    {Qt::Key_Slash, 0x38},        {Qt::Key_Question, 0x38},    {Qt::Key_CapsLock, 0x39},
    {Qt::Key_Exclam, 0x1E},       {Qt::Key_At, 0x1F},          {Qt::Key_NumberSign, 0x20},
    {Qt::Key_Dollar, 0x21},       {Qt::Key_Percent, 0x22},     {Qt::Key_AsciiCircum, 0x23},
    {Qt::Key_Ampersand, 0x24},    {Qt::Key_Asterisk, 0x25},    {Qt::Key_ParenLeft, 0x26},
    {Qt::Key_ParenRight, 0x27},   {Qt::Key_Print, 0x46},       {Qt::Key_SysReq, 0x46},
    {Qt::Key_ScrollLock, 0x47},   {Qt::Key_Pause, 0x48},       {Qt::Key_Insert, 0x49},
    {Qt::Key_Home, 0x4A},         {Qt::Key_PageUp, 0x4B},      {Qt::Key_Delete, 0x4C},
    {Qt::Key_End, 0x4D},          {Qt::Key_PageDown, 0x4E},    {Qt::Key_Right, 0x4F},
    {Qt::Key_Left, 0x50},         {Qt::Key_Down, 0x51},        {Qt::Key_Up, 0x52},
    {Qt::Key_NumLock, 0x53},      {Qt::Key_Menu, 0x65},        {Qt::Key_Control, 0xE0},
    {Qt::Key_Shift, 0xE1},        {Qt::Key_Alt, 0xE2},         {Qt::Key_Meta, 0xE3},
    {Qt::Key_Super_L, 0xE3},      {Qt::Key_AltGr, 0xE6},       {Qt::Key_Super_R, 0xE7},
};

// The keypad's keys, told apart by Qt::KeypadModifier.
constexpr QtKeyUsage kQtKeypadKeys[] = {
    {Qt::Key_Slash, 0x54}, {Qt::Key_Asterisk, 0x55}, {Qt::Key_Minus, 0x56}, {Qt::Key_Plus, 0x57},
    {Qt::Key_Enter, 0x58}, {Qt::Key_Return, 0x58},   {Qt::Key_1, 0x59},     {Qt::Key_End, 0x59},
    {Qt::Key_2, 0x5A},     {Qt::Key_Down, 0x5A},     {Qt::Key_3, 0x5B},     {Qt::Key_PageDown, 0x5B},
    {Qt::Key_4, 0x5C},     {Qt::Key_Left, 0x5C},     {Qt::Key_5, 0x5D},     {Qt::Key_Clear, 0x5D},
    {Qt::Key_6, 0x5E},     {Qt::Key_Right, 0x5E},    {Qt::Key_7, 0x5F},     {Qt::Key_Home, 0x5F},
    {Qt::Key_8, 0x60},     {Qt::Key_Up, 0x60},       {Qt::Key_9, 0x61},     {Qt::Key_PageUp, 0x61},
    {Qt::Key_0, 0x62},     {Qt::Key_Insert, 0x62},   {Qt::Key_Period, 0x63}, {Qt::Key_Delete, 0x63},
    {Qt::Key_Comma, 0x63}, {Qt::Key_Equal, 0x67},
};

// A linear scan in which the first row with the key wins; the tables are small, and since no row's
// usage is 0, a result of 0 doubles as "not found".
int lookUp(std::span<const QtKeyUsage> table, int key) {
  for (const auto& k : table)
    if (k.key == key) return k.usage;
  return 0;
}

}  // namespace

// The whole table in its own order, names included.
std::span<const HidUsage::EvdevKey> HidUsage::evdevKeys() { return kEvdevKeys; }

int HidUsage::fromEvdev(int code) {
  // Codes outside the array, negative ones included, give 0 instead of being read: fromEvdev(30)
  // returns 0x04 and fromEvdev(250) returns 0.
  if (code < 0 || code >= kEvdevCodes) return 0;
  return kUsageByCode[static_cast<std::size_t>(code)];
}

int HidUsage::fromX11Keycode(quint32 keycode) {
  // Only key codes from kX11KeycodeOffset up to kX11KeycodeOffset + 247 map; taking away the
  // offset gives the kernel code, which fromEvdev then looks up.
  if (keycode < quint32(kX11KeycodeOffset) || keycode >= quint32(kX11KeycodeOffset + kEvdevCodes)) return 0;
  return fromEvdev(int(keycode) - kX11KeycodeOffset);
}

int HidUsage::fromQtKey(int key, Qt::KeyboardModifiers modifiers) {
  // The keypad table is tried first and only when the modifier is set: Key_5 with KeypadModifier
  // gives 0x5D and without it 0x1E + 4 = 0x22, and Key_End with the modifier gives 0x59. A keypad
  // key missing from that table falls through to the mapping below.
  if (modifiers.testFlag(Qt::KeypadModifier))
    if (const int usage = lookUp(kQtKeypadKeys, key)) return usage;
  // Qt's Key_A..Key_Z and the usages 0x04..0x1D are both contiguous, so an offset maps one run to
  // the other: Key_C gives 0x04 + 2 = 0x06.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 0x04 + (key - Qt::Key_A);
  if (key >= Qt::Key_1 && key <= Qt::Key_9) return 0x1E + (key - Qt::Key_1);
  // Key_0 comes before Key_1 in Qt, but its usage 0x27 follows the 0x26 of 9, so it is handled on
  // its own.
  if (key == Qt::Key_0) return 0x27;
  // F1 to F12 and F13 to F24 lie in two separate usage runs: F12 gives 0x3A + 11 = 0x45, while F13
  // starts again at 0x68 and F24 gives 0x68 + 11 = 0x73.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return 0x3A + (key - Qt::Key_F1);
  if (key >= Qt::Key_F13 && key <= Qt::Key_F24) return 0x68 + (key - Qt::Key_F13);
  // Everything else comes from kQtKeys, where a shifted symbol maps to its US key: Key_Exclam
  // gives 0x1E, the 1 key. The usage names only the key, so the Shift that made the symbol has to
  // reach the host as its own Key_Shift event (0xE1).
  return lookUp(kQtKeys, key);
}

int HidUsage::forKeyEvent(const QKeyEvent& event) {
  // A nonzero native scan code is read as an X11 key code, which names the physical key whatever
  // the layout: the key at the US "A" position gives 0x04 even where it types another letter. Only
  // when there is no scan code does the Qt key, which follows the layout, decide.
  if (event.nativeScanCode() != 0) return fromX11Keycode(event.nativeScanCode());
  return fromQtKey(event.key(), event.modifiers());
}

}  // namespace kelo
