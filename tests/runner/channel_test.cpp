// Every method of the channel "kelo/input", with missing, mistyped and odd arguments.
#include <QMainWindow>
#include <QProcess>

#include "tests/runner/runner_fixture.h"
#include "tests/support/qt_test_main.h"

namespace kelo::runner::test {
namespace {

using engine::MethodResponse;
using engine::Value;
using engine::ValueList;
using engine::ValueMap;

using ChannelTest = InjectorFixture;

// The twelve method names of the channel. The first test sends every odd argument to each of them,
// so a method not listed here is left out of that sweep.
const char* const kMethods[] = {"permissionStatus", "requestPermissions", "openSettings", "relaunch",
                                "setDisplay",       "focus",              "screenLocked", "privacy",
                                "draw",             "autostart",          "inject",       "releaseInput"};

TEST_F(ChannelTest, NoArgumentOfAnyKindFailsACall) {
  // The arguments are null, an integer, a negative double, a string, a Boolean, a mixed list and
  // an empty map. The last is a map whose keys other methods read, but with values of the wrong
  // type: "on" as a string, "t" as a list and "pts" as a string.
  const Value odd[] = {Value(),
                       Value(5),
                       Value(-1.5),
                       Value("screen?"),
                       Value(true),
                       Value(ValueList{Value(1), Value("x")}),
                       msg({}),
                       msg({{"on", "true"}, {"id", 7}, {"query", 1}, {"t", ValueList{}}, {"pts", "0.1"}})};
  for (const char* method : kMethods) {
    for (const Value& a : odd) {
      // Each method gets each argument in its own call, so 12 × 8 gives 96 calls. Only success is
      // checked, not the reply value. A failure names both the method and the argument.
      const MethodResponse r = call(method, a);
      EXPECT_TRUE(r.isSuccess()) << method << " " << a.debugString();
    }
  }
}

// Method names must match exactly. A change of case, a trailing space, the empty name and a near
// name such as "draws" are all not implemented.
TEST_F(ChannelTest, NamesDifferingInCaseOrUnknownAreNotImplemented) {
  for (const char* method : {"Inject", "INJECT", "inject ", "permissionstatus", "", "draws"})
    EXPECT_TRUE(call(method, msg({{"t", "mm"}})).isNotImplemented()) << method;
  // Every rejected call carried an input message, yet nothing may have been injected.
  EXPECT_TRUE(take().empty());
}

TEST_F(ChannelTest, PermissionStatusAsksWithoutPrompting) {
  // All four combinations of the two flags are tried. The reply mirrors them. For example, trusted
  // false with screen true gives {"accessibility": false, "screen": true}.
  for (bool trusted : {false, true}) {
    for (bool screen : {false, true}) {
      system.trusted = trusted;
      system.screenCapture = screen;
      const MethodResponse r = call("permissionStatus");
      ASSERT_TRUE(r.isSuccess());
      EXPECT_EQ(r.value, msg({{"accessibility", trusted}, {"screen", screen}}));
    }
  }
  // Counted after both loops: across all four status queries, neither request may have run even
  // once.
  EXPECT_EQ(system.count("requestProcessTrust"), 0);
  EXPECT_EQ(system.count("requestScreenCaptureAccess"), 0);
}

TEST_F(ChannelTest, RequestPermissionsAsksOnlyForWhatIsMissing) {
  // Each row gives the granted state and the request counts it expects. For example, {false, true,
  // 1, 0} asks for process trust once and never for screen capture.
  const struct {
    bool trusted, screen;
    int trustRequests, screenRequests;
  } cases[] = {{true, true, 0, 0}, {false, true, 1, 0}, {true, false, 0, 1}, {false, false, 1, 1}};
  for (const auto& c : cases) {
    // The call log is cleared per row, so the counts belong to that case alone rather than adding
    // up.
    system.calls.clear();
    system.trusted = c.trusted;
    system.screenCapture = c.screen;
    const MethodResponse r = call("requestPermissions");
    EXPECT_TRUE(r.isSuccess());
    // The reply is null whatever was granted or asked for.
    EXPECT_TRUE(r.value.isNull());
    EXPECT_EQ(system.count("requestProcessTrust"), c.trustRequests);
    EXPECT_EQ(system.count("requestScreenCaptureAccess"), c.screenRequests);
  }
}

TEST_F(ChannelTest, OpenSettingsOpensTheScreenPaneOnlyForTheStringScreen) {
  using enum PermissionPane;
  // Only the exact string "screen" opens the screen-capture pane, and it also makes one
  // capture-access request. A map with "screen" true, "Screen", null and an integer all fall back
  // to the accessibility pane.
  const struct {
    Value argument;
    PermissionPane pane;
    int captureRequests;
  } cases[] = {
      {Value("screen"), screenCapture, 1},
      {Value("accessibility"), accessibility, 0},
      {Value(), accessibility, 0},
      {msg({{"screen", true}}), accessibility, 0},
      {Value("Screen"), accessibility, 0},
      {Value(1), accessibility, 0},
  };
  for (const auto& c : cases) {
    system.calls.clear();
    system.openedPanes.clear();
    EXPECT_TRUE(call("openSettings", c.argument).value.isNull());
    // Exactly one pane opens per call, whatever the argument.
    ASSERT_EQ(system.openedPanes.size(), 1u) << c.argument.debugString();
    EXPECT_EQ(system.openedPanes[0], c.pane) << c.argument.debugString();
    EXPECT_EQ(system.count("requestScreenCaptureAccess"), c.captureRequests) << c.argument.debugString();
  }
}

TEST_F(ChannelTest, RelaunchHandsThePathToTheShellAsAParameterAndQuits) {
  // Run with the launch succeeding and then failing; both must still answer success.
  for (bool starts : {true, false}) {
    system.launched.clear();
    system.calls.clear();
    system.launchSucceeds = starts;
    // The path mixes spaces, double quotes, a command substitution and backquotes. Any splicing of
    // it into the script text would show in the checks below.
    system.program = QStringLiteral("/opt/Kelo \"Remote\"/$(touch x); `id`/KeloRemote");
    EXPECT_TRUE(call("relaunch").isSuccess());
    ASSERT_EQ(system.launched.size(), 1u);
    const auto& [program, arguments] = system.launched[0];
    EXPECT_EQ(program, QStringLiteral("/bin/sh"));
    // The expected shape is /bin/sh, -c, the script, a third argument left unchecked here, and the
    // path. The script must not contain the path. It waits with "sleep 1" and names the path only
    // as "$1".
    ASSERT_EQ(arguments.size(), 4);
    EXPECT_EQ(arguments[0], QStringLiteral("-c"));
    EXPECT_FALSE(arguments[1].contains(QStringLiteral("Kelo")));
    EXPECT_TRUE(arguments[1].contains(QStringLiteral("sleep 1")));
    EXPECT_TRUE(arguments[1].contains(QStringLiteral("\"$1\"")));
    EXPECT_EQ(arguments[3], system.program);
    // The application is asked to quit whether or not the shell started.
    EXPECT_EQ(system.count("terminateApplication"), 1);
  }
}

TEST_F(ChannelTest, RelaunchScriptRunsThePathAsOneWord) {
  // The script itself, run by a real shell with a harmless program in place
  // of this one: the odd path reaches it as one argument, unexpanded.
  system.program = QStringLiteral("/bin/echo");
  // The script relaunch recorded is reused, so this test follows whatever text relaunch produces.
  call("relaunch");
  auto arguments = system.launched.at(0).second;
  // The script now prints its count of positional parameters and a "|", then prints the path
  // instead of running it. This relies on the script containing exactly "sleep 1; exec".
  arguments[1].replace(QStringLiteral("sleep 1; exec"), QStringLiteral("printf '%s|' \"$#\"; exec printf '%s'"));
  // If the shell split this path, the count would exceed 1; if it expanded it, the text would
  // change.
  arguments[3] = QStringLiteral("a b $(x) `y`");
  QProcess sh;
  sh.start(QStringLiteral("/bin/sh"), arguments);
  ASSERT_TRUE(sh.waitForFinished(10000));
  EXPECT_EQ(QString::fromUtf8(sh.readAllStandardOutput()), QStringLiteral("1|a b $(x) `y`"));
}

TEST_F(ChannelTest, SetDisplayReadsOnlyAnUnsigned32BitDecimalString) {
  // Main display 1 is what every rejected argument must lead to.
  system.mainDisplay = 1;
  // Accepted: decimal digits with an optional leading "+" and leading zeros, up to 4294967295. One
  // more overflows and is rejected. So are a minus sign, empty, a lone "+", trailing letters, a
  // leading space, a hex prefix, a numeric id, a wrong key, a bare string and null.
  const struct {
    Value argument;
    DisplayId expected;
  } cases[] = {
      {msg({{"id", "7"}}), 7},
      {msg({{"id", "+7"}}), 7},
      {msg({{"id", "0007"}}), 7},
      {msg({{"id", "4294967295"}}), 4294967295u},
      {msg({{"id", "4294967296"}}), 1},
      {msg({{"id", "99999999999999999999999"}}), 1},
      {msg({{"id", "-7"}}), 1},
      {msg({{"id", ""}}), 1},
      {msg({{"id", "+"}}), 1},
      {msg({{"id", "7a"}}), 1},
      {msg({{"id", " 7"}}), 1},
      {msg({{"id", "0x7"}}), 1},
      {msg({{"id", 7}}), 1},
      {msg({{"index", 7}}), 1},
      {Value("7"), 1},
      {Value(), 1},
  };
  for (const auto& c : cases) {
    // Setting 7 first makes a rejection visible: it must switch back to main display 1, not leave
    // 7 in place.
    call("setDisplay", msg({{"id", "7"}}));
    EXPECT_TRUE(call("setDisplay", c.argument).value.isNull());
    EXPECT_EQ(injector->displayID(), c.expected) << c.argument.debugString();
  }
}

TEST_F(ChannelTest, FocusBringsTheMainWindowForward) {
  EXPECT_TRUE(call("focus").isSuccess());  // no window yet: nothing to do
  QMainWindow window;
  // Once a main window is given, focus shows it and replies null.
  injector->setMainWindow(&window);
  EXPECT_TRUE(call("focus").value.isNull());
  EXPECT_TRUE(window.isVisible());
}

TEST_F(ChannelTest, ScreenLockedIsFalseUnlessTheSessionSaysLocked) {
  // An unknown session state (nullopt) reads as not locked, the same as an explicit false.
  const std::pair<std::optional<bool>, bool> cases[] = {{std::nullopt, false}, {false, false}, {true, true}};
  for (const auto& [flag, expected] : cases) {
    system.locked = flag;
    EXPECT_EQ(call("screenLocked").value, Value(expected));
  }
}

TEST_F(ChannelTest, PrivacyBlacksOutEveryDisplayOrRestores) {
  // The columns are: displays whose transfer fails, whether listing displays fails, whether there
  // are none, the expected Boolean reply, and the counts of transfers and restores.
  const struct {
    const char* name;
    Value argument;
    std::set<DisplayId> failing;
    bool listFails, noDisplays;
    bool reply;
    int transfers, restores;
  } cases[] = {
      {"on", msg({{"on", true}}), {}, false, false, true, 2, 0},
      {"one display fails", msg({{"on", true}}), {1}, false, false, false, 2, 0},
      {"no display", msg({{"on", true}}), {}, false, true, true, 0, 0},
      {"list unreadable", msg({{"on", true}}), {}, true, false, false, 0, 0},
      {"off", msg({{"on", false}}), {}, false, false, true, 0, 1},
      {"empty map", msg({}), {}, false, false, true, 0, 1},
      {"string", msg({{"on", "true"}}), {}, false, false, true, 0, 1},
      {"integer", msg({{"on", 1}}), {}, false, false, true, 0, 1},
      {"no argument", Value(), {}, false, false, true, 0, 1},
  };
  for (const auto& c : cases) {
    system.calls.clear();
    system.transfers.clear();
    system.transferFails = c.failing;
    system.displayListFails = c.listFails;
    // The display list is saved and put back each row, because the "no display" row empties it.
    auto displays = system.displays;
    if (c.noDisplays) system.displays.clear();
    EXPECT_EQ(call("privacy", c.argument).value, Value(c.reply)) << c.name;
    EXPECT_EQ(static_cast<int>(system.transfers.size()), c.transfers) << c.name;
    for (const auto& t : system.transfers)
      EXPECT_EQ(std::vector<float>(t.values, t.values + 9), (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(system.count("restoreColorSyncSettings"), c.restores) << c.name;
    // privacyOn follows the argument alone. It is true whenever "on" is Boolean true, even in rows
    // whose reply is false.
    EXPECT_EQ(injector->privacyOn(), c.argument.find("on") && *c.argument.find("on") == Value(true)) << c.name;
    system.displays = displays;
  }
}

TEST_F(ChannelTest, DrawAndInjectActOnlyOnMaps) {
  // Null, a string, a list that wraps a valid input map, and an integer are all ignored by both
  // methods. The list is not unwrapped.
  for (const Value& a : {Value(), Value("mm"), Value(ValueList{msg({{"t", "mm"}})}), Value(3)}) {
    EXPECT_TRUE(call("draw", a).value.isNull());
    EXPECT_TRUE(call("inject", a).value.isNull());
  }
  EXPECT_TRUE(take().empty());
  // Nor does an ignored draw create the overlay window.
  EXPECT_EQ(injector->overlay().window(), nullptr);

  // A map with "t", "x" and "y" yields exactly one injected event.
  EXPECT_TRUE(call("inject", msg({{"t", "mm"}, {"x", 0.5}, {"y", 0.5}})).value.isNull());
  EXPECT_EQ(take().size(), 1u);
  // Display 7 is chosen, so the window takes the frame the fixture's system reports for display 7,
  // not that of the main display.
  call("setDisplay", msg({{"id", "7"}}));
  EXPECT_TRUE(call("draw", msg({{"id", 1}, {"pts", ValueList{Value(0.5), Value(0.5)}}})).value.isNull());
  ASSERT_NE(injector->overlay().window(), nullptr);
  EXPECT_EQ(injector->overlay().window()->geometry(), QRect(1440, 0, 2560, 1440));
}

TEST_F(ChannelTest, AutostartQueriesOrSwitchesTheLoginItem) {
  // The columns are: service present, its calls succeed, current state, expected reply, and the
  // one service call expected (nullptr for none).
  const struct {
    const char* name;
    Value argument;
    bool available, succeeds, enabled;
    bool reply;
    const char* call;
  } cases[] = {
      {"query on", msg({{"query", true}}), true, true, true, true, "loginItemEnabled"},
      {"query off", msg({{"query", true}, {"on", true}}), true, true, false, false, "loginItemEnabled"},
      {"switch on", msg({{"on", true}}), true, true, false, true, "registerLoginItem"},
      {"switch on fails", msg({{"on", true}}), true, false, false, false, "registerLoginItem"},
      {"query false is a switch", msg({{"query", false}}), true, true, true, true, "unregisterLoginItem"},
      {"on as string", msg({{"on", "true"}}), true, true, true, true, "unregisterLoginItem"},
      {"no argument", Value(), true, true, true, true, "unregisterLoginItem"},
      {"not a map", Value("on"), true, false, true, false, "unregisterLoginItem"},
      {"no service", msg({{"query", true}}), false, true, true, false, nullptr},
      {"no service switch", msg({{"on", true}}), false, true, true, false, nullptr},
  };
  for (const auto& c : cases) {
    system.calls.clear();
    system.loginItemService = c.available;
    system.loginItemCallsSucceed = c.succeeds;
    system.loginItemOn = c.enabled;
    EXPECT_EQ(call("autostart", c.argument).value, Value(c.reply)) << c.name;
    // The three calls are summed, so a row also fails when another call is made beside the
    // expected one.
    const int loginCalls = system.count("loginItemEnabled") + system.count("registerLoginItem") +
                           system.count("unregisterLoginItem");
    if (!c.call) {
      EXPECT_EQ(loginCalls, 0) << c.name;
    } else {
      EXPECT_EQ(loginCalls, 1) << c.name;
      EXPECT_EQ(system.count(c.call), 1) << c.name;
    }
  }
}

TEST_F(ChannelTest, ACallAfterTheInjectorIsGoneGetsNoAnswerFromIt) {
  // With the injector destroyed, nothing may be injected and the reply is an error with code
  // "no_reply".
  injector.reset();
  // The messenger answers a dropped call itself, so the caller does not hang.
  const MethodResponse r = call("inject", msg({{"t", "mm"}}));
  EXPECT_TRUE(r.isError());
  EXPECT_EQ(r.errorCode, "no_reply");
  EXPECT_TRUE(take().empty());
}

}  // namespace
}  // namespace kelo::runner::test
