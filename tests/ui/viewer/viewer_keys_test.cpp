/*
 * Checks the pure functions of ViewerKeys: the remapping of key codes for some hosts, key taps
 * wrapped in modifier presses, the fixed shortcut bar and key menu, and onKey. onKey turns a Qt
 * key event into an optional message for the host, or leaves the event unhandled. Key events are
 * built as an X11 session delivers them, so onKey is checked against their physical scan codes
 * rather than Qt's key values. brief() reduces messages to short strings such as "kd 4" for
 * comparison.
 */
#include "app/ui/viewer/viewer_keys.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

#include "tests/support/qt_printers.h"
#include "tests/ui/viewer/input_log.h"

namespace kelo {
namespace {

using test::brief;

// Only the lower-case host name "windows" with smart keys on maps 227 to 224 and 231 to 228. Every
// other case leaves the code as it is: any other host name, including "Windows" and the empty
// name, or smart keys off. The codes 224, 228 and 6 pass unchanged too.
TEST(ViewerKeys, MapKeyTurnsCommandIntoControlOnlyForWindowsHostsWithSmartKeys) {
  const struct {
    int k;
    bool smart;
    const char* os;
    int out;
  } cases[] = {
      {227, true, "windows", 224}, {231, true, "windows", 228}, {224, true, "windows", 224},
      {228, true, "windows", 228}, {6, true, "windows", 6},     {227, false, "windows", 227},
      {231, false, "windows", 231}, {227, true, "macos", 227},  {227, true, "linux", 227},
      {227, true, "android", 227}, {227, true, "", 227},        {227, true, "Windows", 227},
  };
  // The streamed fields name the failing row.
  for (const auto& c : cases)
    EXPECT_EQ(ViewerKeys::mapKey(c.k, c.smart, QString::fromLatin1(c.os)), c.out) << c.k << " " << c.smart << " " << c.os;
}

TEST(ViewerKeys, TapKeyPressesModifiersInOrderAndReleasesThemInReverse) {
  // A key without modifiers is just a press and a release.
  EXPECT_EQ(brief(ViewerKeys::tapKey(40)), QStringList({"kd 40", "ku 40"}));
  // Modifiers go down in the order given, then the key, and they come up in reverse, so the first
  // modifier is held longest.
  EXPECT_EQ(brief(ViewerKeys::tapKey(76, {224, 226})),
            QStringList({"kd 224", "kd 226", "kd 76", "ku 76", "ku 226", "ku 224"}));
  // Tapped keys are sent as given: no smart mapping of 227.
  EXPECT_EQ(brief(ViewerKeys::tapKey(6, {227})), QStringList({"kd 227", "kd 6", "ku 6", "ku 227"}));
  // click(1) gives a press and a release of mouse button 1.
  EXPECT_EQ(brief(ViewerKeys::click(1)), QStringList({"md 1", "mu 1"}));
}

TEST(ViewerKeys, ShortcutBarChipsInOrder) {
  const struct {
    const char* label;
    int key;
    QList<int> mods;
  } expected[] = {
      {"Esc", 41, {}},          {"Tab", 43, {}},           {"⌫", 42, {}},           {"←", 80, {}},
      {"↑", 82, {}},            {"↓", 81, {}},             {"→", 79, {}},           {"Ctrl+C", 6, {224}},
      {"Ctrl+V", 25, {224}},    {"Ctrl+Z", 29, {224}},     {"⌘C", 6, {227}},        {"⌘V", 25, {227}},
      {"Alt+Tab", 43, {226}},   {"Win/⌘", 227, {}},        {"F1", 58, {}},          {"F2", 59, {}},
      {"F3", 60, {}},           {"F4", 61, {}},            {"F5", 62, {}},          {"F6", 63, {}},
      {"F7", 64, {}},           {"F8", 65, {}},            {"F9", 66, {}},          {"F10", 67, {}},
      {"F11", 68, {}},          {"F12", 69, {}},
  };
  // Each chip holds a label with the key and modifier list it taps. The "⌘" chips carry 227 where
  // the "Ctrl+" chips carry 224.
  const auto& chips = ViewerKeys::shortcutBar();
  // The count is compared first, so the loop never indexes past either list.
  ASSERT_EQ(chips.size(), qsizetype(std::size(expected)));
  for (qsizetype i = 0; i < chips.size(); ++i) {
    EXPECT_EQ(chips[i].label, QString::fromUtf8(expected[i].label)) << i;
    EXPECT_EQ(chips[i].key, expected[i].key) << expected[i].label;
    EXPECT_EQ(chips[i].mods, expected[i].mods) << expected[i].label;
  }
}

TEST(ViewerKeys, KeyMenuCombinationsSendTheirKeysInOrder) {
  const struct {
    const char* value;
    const char* label;
    QStringList sent;
  } expected[] = {
      {"cad", "Ctrl+Alt+Del gönder", {"kd 224", "kd 226", "kd 76", "ku 76", "ku 226", "ku 224"}},
      {"taskmgr", "Görev Yöneticisi (Ctrl+Shift+Esc)", {"kd 224", "kd 225", "kd 41", "ku 41", "ku 225", "ku 224"}},
      {"desktop", "Masaüstünü göster (Win+D)", {"kd 227", "kd 7", "ku 7", "ku 227"}},
      {"winl", "Windows kilitle (Win+L)", {"kd 227", "kd 15", "ku 15", "ku 227"}},
      {"lock", "Mac kilitle (Ctrl+Cmd+Q)", {"kd 224", "kd 227", "kd 20", "ku 20", "ku 227", "ku 224"}},
  };
  const auto& menu = ViewerKeys::keyMenu();
  ASSERT_EQ(menu.size(), qsizetype(std::size(expected)));
  for (qsizetype i = 0; i < menu.size(); ++i) {
    EXPECT_EQ(menu[i].value, QString::fromUtf8(expected[i].value));
    EXPECT_EQ(menu[i].label, QString::fromUtf8(expected[i].label));
    // Each entry is sent through tapKey, so its modifiers wrap its key in the order listed.
    EXPECT_EQ(brief(ViewerKeys::tapKey(menu[i].key, menu[i].mods)), expected[i].sent) << expected[i].value;
    // keyMenuEntry finds an entry by its value and returns the address of that very element of
    // keyMenu(), so both refer to one stored list.
    EXPECT_EQ(ViewerKeys::keyMenuEntry(menu[i].value), &menu[i]);
  }
  // An unknown value gives nullptr.
  EXPECT_EQ(ViewerKeys::keyMenuEntry(QStringLiteral("stats")), nullptr);
}

// A key event as X11 delivers it: the kernel's key code plus 8 as scan code.
QKeyEvent x11Key(QEvent::Type type, int evdev, int qtKey, const QString& text = {}, bool repeat = false,
                 Qt::KeyboardModifiers mods = {}) {
  // The scan code is the evdev code plus 8, and the native virtual key and native modifiers are
  // left at 0.
  return QKeyEvent(type, qtKey, mods, quint32(evdev + 8), 0, 0, text, repeat);
}

// Kernel key codes for the physical keys used below.
constexpr int kKeyA = 30, kKeyC = 46, kKeyEnter = 28, kKeyBackspace = 14, kKeyLeft = 105, kKeyLeftMeta = 125,
              kKeyF11 = 87, kKeyTab = 15, kKeyPlayPause = 164;

// There are three outcomes: "unhandled" when onKey declines the event, "nothing" when it takes the
// event but sends no message, and otherwise the message in short form.
QString outcome(const ViewerKeys::KeyOutcome& o) {
  if (!o.handled) return QStringLiteral("unhandled");
  return o.message ? brief(*o.message) : QStringLiteral("nothing");
}

TEST(ViewerKeys, OnKeySendsThePhysicalKeyOfEachEvent) {
  // The KeyContext fields are whether the session is connected, the host's system name, and
  // whether smart keys are on.
  const ViewerKeys::KeyContext connected{true, QStringLiteral("macos"), true};
  const ViewerKeys::KeyContext windows{true, QStringLiteral("windows"), true};
  const ViewerKeys::KeyContext windowsPlain{true, QStringLiteral("windows"), false};
  const ViewerKeys::KeyContext android{true, QStringLiteral("android"), true};
  const ViewerKeys::KeyContext connecting{false, QStringLiteral("macos"), true};
  const ViewerKeys::KeyContext unknownOs{true, QString(), true};
  // Each case has a label for failures, the event, the context and the expected outcome() string.
  // The context is held by reference, since the contexts above outlive the table.
  const struct {
    const char* what;
    QKeyEvent event;
    const ViewerKeys::KeyContext& ctx;
    const char* result;
  } cases[] = {
      {"press", x11Key(QEvent::KeyPress, kKeyA, Qt::Key_A, "a"), connected, "kd 4"},
      {"release", x11Key(QEvent::KeyRelease, kKeyA, Qt::Key_A, "a"), connected, "ku 4"},
      {"repeat press", x11Key(QEvent::KeyPress, kKeyA, Qt::Key_A, "a", true), connected, "kd 4"},
      {"repeat release", x11Key(QEvent::KeyRelease, kKeyA, Qt::Key_A, "a", true), connected, "nothing"},
      {"shortcut override", x11Key(QEvent::ShortcutOverride, kKeyF11, Qt::Key_F11), connected, "nothing"},
      {"F11 goes to the host", x11Key(QEvent::KeyPress, kKeyF11, Qt::Key_F11), connected, "kd 68"},
      {"Tab goes to the host", x11Key(QEvent::KeyPress, kKeyTab, Qt::Key_Tab, "\t"), connected, "kd 43"},
      {"no usage", x11Key(QEvent::KeyPress, kKeyPlayPause, Qt::Key_MediaTogglePlayPause), connected, "nothing"},
      {"not connected", x11Key(QEvent::KeyPress, kKeyA, Qt::Key_A, "a"), connecting, "unhandled"},
      {"not connected release", x11Key(QEvent::KeyRelease, kKeyA, Qt::Key_A, "a"), connecting, "unhandled"},
      {"Command to a mac", x11Key(QEvent::KeyPress, kKeyLeftMeta, Qt::Key_Meta), connected, "kd 227"},
      {"Command to windows", x11Key(QEvent::KeyPress, kKeyLeftMeta, Qt::Key_Meta), windows, "kd 224"},
      {"Command up to windows", x11Key(QEvent::KeyRelease, kKeyLeftMeta, Qt::Key_Meta), windows, "ku 224"},
      {"C with Command to windows", x11Key(QEvent::KeyPress, kKeyC, Qt::Key_C, "c"), windows, "kd 6"},
      {"smart keys off", x11Key(QEvent::KeyPress, kKeyLeftMeta, Qt::Key_Meta), windowsPlain, "kd 227"},
      {"no os yet", x11Key(QEvent::KeyPress, kKeyLeftMeta, Qt::Key_Meta), unknownOs, "kd 227"},
      {"android text", x11Key(QEvent::KeyPress, kKeyA, Qt::Key_A, "a"), android, "tx a"},
      {"android repeat text", x11Key(QEvent::KeyPress, kKeyA, Qt::Key_A, "a", true), android, "tx a"},
      {"android release", x11Key(QEvent::KeyRelease, kKeyA, Qt::Key_A, "a"), android, "ku 4"},
      {"android Enter", x11Key(QEvent::KeyPress, kKeyEnter, Qt::Key_Return, "\r"), android, "kd 40"},
      {"android Backspace", x11Key(QEvent::KeyPress, kKeyBackspace, Qt::Key_Backspace, "\b"), android, "kd 42"},
      {"android Delete char", x11Key(QEvent::KeyPress, 111, Qt::Key_Delete, QString(QChar(127))), android, "kd 76"},
      {"android arrow", x11Key(QEvent::KeyPress, kKeyLeft, Qt::Key_Left), android, "kd 80"},
      {"android space", x11Key(QEvent::KeyPress, 57, Qt::Key_Space, " "), android, "tx  "},
      {"android Ctrl+C", x11Key(QEvent::KeyPress, kKeyC, Qt::Key_C, "\x03", false, Qt::ControlModifier), android,
       "kd 6"},
      {"android ı", x11Key(QEvent::KeyPress, 23, 0x131, "ı"), android, "tx ı"},
  };
  // The table fixes these rules. A repeated press is sent again, but a repeated release sends
  // nothing. A shortcut override is taken without a message, and F11 and Tab presses go to the
  // host. A key with no usage is taken and dropped. Before connection every event is unhandled. On
  // an Android host, presses with text go as "tx" text, space and "ı" included, while Enter,
  // Backspace, Delete, arrows, Ctrl+C and every release go as key codes.
  for (const auto& c : cases) EXPECT_EQ(outcome(ViewerKeys::onKey(c.event, c.ctx)), QString::fromUtf8(c.result)) << c.what;
}

TEST(ViewerKeys, CommandCOnAWindowsHostSendsControlC) {
  const ViewerKeys::KeyContext windows{true, QStringLiteral("windows"), true};
  QStringList sent;
  // Command is pressed, then C with the Meta modifier held, and then both are released in reverse.
  for (const QKeyEvent& e : {x11Key(QEvent::KeyPress, kKeyLeftMeta, Qt::Key_Meta),
                             x11Key(QEvent::KeyPress, kKeyC, Qt::Key_C, "c", false, Qt::MetaModifier),
                             x11Key(QEvent::KeyRelease, kKeyC, Qt::Key_C, "c", false, Qt::MetaModifier),
                             x11Key(QEvent::KeyRelease, kKeyLeftMeta, Qt::Key_Meta, {}, false, Qt::MetaModifier)})
    sent.append(outcome(ViewerKeys::onKey(e, windows)));
  // On this host each Command event becomes 224 and C goes as 6, so the host receives Control+C in
  // the order pressed.
  EXPECT_EQ(sent, QStringList({"kd 224", "kd 6", "ku 6", "ku 224"}));
}

}  // namespace
}  // namespace kelo
