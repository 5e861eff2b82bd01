/*
 * Tests SystemTools: reading MAC addresses from ifconfig output, running a replaceable ifconfig
 * program, building wake-on-LAN magic packets, running a replaceable restart command, and asking
 * for or setting autostart over a method channel. For autostart, a scripted host end answers the
 * channel. The ifconfig and restart fixtures put programs back in TearDown, so no test runs the
 * machine's own ifconfig or the default reboot command.
 */
#include "app/core/system/system_tools.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/platform/input_channel.h"
#include "tests/support/qt_test_main.h"

using namespace kelo;
using kelo::test::runTask;

namespace {

// Linux form: the enp0s3 header starts with "en", has a non-loopback inet line, and an ether line
// in upper case that must come out lower case. lo has no ether line.
const char* const kLinuxOutput =
    "enp0s3: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500\n"
    "        inet 192.168.1.20  netmask 255.255.255.0  broadcast 192.168.1.255\n"
    "        inet6 fe80::a00:27ff:fe4e:66a1  prefixlen 64  scopeid 0x20<link>\n"
    "        ether 08:00:27:4E:66:A1  txqueuelen 1000  (Ethernet)\n"
    "        RX packets 1783  bytes 1517350 (1.4 MiB)\n"
    "        TX errors 0  dropped 0 overruns 0  carrier 0  collisions 0\n"
    "\n"
    "lo: flags=73<UP,LOOPBACK,RUNNING>  mtu 65536\n"
    "        inet 127.0.0.1  netmask 255.0.0.0\n"
    "        loop  txqueuelen 1000  (Local Loopback)\n"
    "\n";

// macOS form: tab-indented lines, with ether before the inet lines and a lower-case address.
const char* const kMacOutput =
    "lo0: flags=8049<UP,LOOPBACK,RUNNING,MULTICAST> mtu 16384\n"
    "\toptions=1203<RXCSUM,TXCSUM,TXSTATUS,SW_TIMESTAMP>\n"
    "\tinet 127.0.0.1 netmask 0xff000000\n"
    "en0: flags=8863<UP,BROADCAST,SMART,RUNNING,SIMPLEX,MULTICAST> mtu 1500\n"
    "\toptions=400<CHANNEL_IO>\n"
    "\tether 08:00:27:4e:66:a1\n"
    "\tinet6 fe80::1c:abcd%en0 prefixlen 64 secured scopeid 0x6\n"
    "\tinet 192.168.1.20 netmask 0xffffff00 broadcast 192.168.1.255\n"
    "\tmedia: autoselect\n"
    "\tstatus: active\n";

// A MAC counts only from a block whose header name starts with "en" and which has a non-loopback
// IPv4 inet line. MACs come out lower case, once each, in block order.
TEST(IfconfigOutput, MacAddressesOfEnInterfacesWithIPv4) {
  struct Case {
    const char* name;
    QString output;
    QStringList expected;
  } cases[] = {
      {"Linux form: MAC is the first word of the ether line", kLinuxOutput, {"08:00:27:4e:66:a1"}},
      {"macOS form gives the same", kMacOutput, {"08:00:27:4e:66:a1"}},
      {"same MAC in two en blocks counts once",
       "en0: flags=1\n\tether aa:bb:cc:dd:ee:01\n\tinet 10.0.0.2 netmask 0xff\n"
       "en1: flags=1\n\tether AA:BB:CC:DD:EE:01\n\tinet 10.0.1.2 netmask 0xff\n",
       {"aa:bb:cc:dd:ee:01"}},
      {"order of the blocks is kept",
       "en5: flags=1\n\tinet 10.0.0.5\n\tether 00:00:00:00:00:05\n"
       "en1: flags=1\n\tether 00:00:00:00:00:01\n\tinet 10.0.0.1\n",
       {"00:00:00:00:00:05", "00:00:00:00:00:01"}},
      {"only IPv6 addresses", "en0: flags=1\n\tether aa:bb:cc:dd:ee:02\n\tinet6 fe80::1 prefixlen 64\n", {}},
      {"only loopback IPv4", "en0: flags=1\n\tether aa:bb:cc:dd:ee:03\n\tinet 127.0.0.2 netmask 0xff\n", {}},
      {"no ether line", "en0: flags=1\n\tinet 10.0.0.2 netmask 0xff\n", {}},
      {"names not beginning with en",
       "eth0: flags=1\n        ether aa:bb:cc:dd:ee:04  txqueuelen 1000\n        inet 10.0.0.2\n"
       "wlan0: flags=1\n\tether aa:bb:cc:dd:ee:05\n\tinet 10.0.0.3\n"
       "bridge0: flags=1\n\tether aa:bb:cc:dd:ee:06\n\tinet 10.0.0.4\n",
       {}},
      {"a block ends at the next header",
       "en0: flags=1\n\tether aa:bb:cc:dd:ee:07\n"
       "utun0: flags=1\n\tinet 10.0.0.9\n",
       {}},
      {"lines before the first header change nothing", "\tether aa:bb:cc:dd:ee:08\n\tinet 10.0.0.2\n", {}},
      {"last block without a trailing newline", "en2: flags=1\n\tether aa:bb:cc:dd:ee:09\n\tinet 10.0.0.2", {"aa:bb:cc:dd:ee:09"}},
      {"empty output", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SystemTools::parseIfconfig(c.output), c.expected) << c.name;
}

// ifconfig stand-ins: programs that print recorded output.
struct MacAddressesTest : ::testing::Test {
  QTemporaryDir dir;
  void TearDown() override { SystemTools::setIfconfigProgram({}); }

  // Writes the recorded output to a ".out" file beside a shell script that prints it with cat and
  // exits with exitCode. executable=false leaves the script without its execute bit.
  QString script(const QString& name, const QByteArray& output, int exitCode = 0, bool executable = true) {
    const QString data = dir.filePath(name + ".out");
    QFile d(data);
    EXPECT_TRUE(d.open(QIODevice::WriteOnly));
    d.write(output);
    d.close();
    const QString path = dir.filePath(name);
    QFile s(path);
    EXPECT_TRUE(s.open(QIODevice::WriteOnly));
    // The data path is single-quoted so the shell passes it to cat as one word.
    s.write(QString("#!/bin/sh\ncat '%1'\nexit %2\n").arg(data).arg(exitCode).toUtf8());
    s.close();
    if (executable) s.setPermissions(s.permissions() | QFile::ExeOwner);
    return path;
  }
};

// The exit code is ignored. A missing or non-executable program, or output that is not valid text,
// gives an empty list.
TEST_F(MacAddressesTest, RunsTheProgramAndReadsItsOutput) {
  struct Case {
    const char* name;
    QString program;
    QStringList expected;
  } cases[] = {
      {"Linux output", script("linux", kLinuxOutput), {"08:00:27:4e:66:a1"}},
      {"macOS output", script("mac", kMacOutput), {"08:00:27:4e:66:a1"}},
      {"exit code is not consulted", script("exit1", kLinuxOutput, 1), {"08:00:27:4e:66:a1"}},
      {"program missing", dir.filePath("no-such-ifconfig"), {}},
      {"program not executable", script("noexec", kLinuxOutput, 0, false), {}},
      {"output is not text", script("binary", QByteArray("en0: flags=1\n\tether aa:bb:cc:dd:ee:01\n\tinet 10.0.0.2 \xff\xfe\n")), {}},
  };
  for (const auto& c : cases) {
    // The program is replaced for each case, and TearDown sets it back to an empty value.
    SystemTools::setIfconfigProgram(c.program);
    EXPECT_EQ(runTask(SystemTools::macAddresses()), c.expected) << c.name;
  }
}

TEST(MagicPacket, SixBytesOfFfThenTheMacSixteenTimes) {
  const QByteArray mac = QByteArray::fromHex("0a1b2c3d4e5f");
  // Six 0xff bytes and then sixteen copies of the six MAC bytes: 6 + 6 × 16 = 102.
  const QByteArray expected = QByteArray(6, '\xff') + mac.repeated(16);
  ASSERT_EQ(expected.size(), 102);
  // ':' and '-' may be mixed, case does not matter, and a one-digit part such as "a" counts as 0a.
  for (const char* text : {"0a:1b:2c:3d:4e:5f", "0A-1B-2C-3D-4E-5F", "0a-1b:2c-3d:4e-5f", "a:1b:2c:3d:4e:5f"}) {
    const auto packet = SystemTools::magicPacket(text);
    ASSERT_TRUE(packet.has_value()) << text;
    EXPECT_EQ(*packet, expected) << text;
  }
}

TEST(MagicPacket, WrongPartCountIsSkippedBadPartIsAnError) {
  // A well-formed address that does not have six parts gives nullopt.
  for (const char* skipped : {"0a:1b:2c:3d:4e", "0a:1b:2c:3d:4e:5f:60", "0a"})
    EXPECT_FALSE(SystemTools::magicPacket(skipped).has_value()) << skipped;
  // A part that is not one or two hex digits throws, even when the part count is also wrong, as
  // "zz:11" shows. Spaces are not separators, so the spaced form is one bad part.
  for (const char* bad : {"", "zz:1b:2c:3d:4e:5f", "0a::2c:3d:4e:5f", "100:1b:2c:3d:4e:5f", "0a:1b:2c:3d:4e:5g",
                          "0a 1b 2c 3d 4e 5f", "zz:11"})
    EXPECT_THROW(SystemTools::magicPacket(bad), std::invalid_argument) << bad;
}

struct RestartTest : ::testing::Test {
  // Never the real command in a test.
  void SetUp() override { SystemTools::setRestartCommand({"false"}); }
  // Setting "false" at both ends means a failing test cannot leave the real command in place for
  // the next one.
  void TearDown() override { SystemTools::setRestartCommand({"false"}); }
};

TEST_F(RestartTest, TrueOnlyWhenTheCommandExitsWithZero) {
  struct Case {
    QStringList command;
    bool expected;
  } cases[] = {
      {{"true"}, true},
      {{"false"}, false},
      {{"sh", "-c", "exit 3"}, false},
      {{"sh", "-c", "kill -9 $$"}, false},
      {{"/nonexistent/restart-helper"}, false},
      // Arguments reach the program as they are, without a shell in between.
      {{"sh", "-c", "test \"$1\" = 'a b;$(c)'", "sh", "a b;$(c)"}, true},
  };
  // Only an exit with code 0 counts. Death by signal, other exit codes and a program that cannot
  // start all give false.
  for (const auto& c : cases) {
    SystemTools::setRestartCommand(c.command);
    EXPECT_EQ(runTask(SystemTools::restart()), c.expected) << c.command.join(' ').toStdString();
  }
}

// An empty setter value falls through to KELO_RESTART_COMMAND, which is split on spaces while
// respecting double quotes. Without that variable, "systemctl reboot" is used.
TEST_F(RestartTest, CommandComesFromSetterThenEnvironmentThenDefault) {
  const QByteArray saved = qgetenv("KELO_RESTART_COMMAND");
  SystemTools::setRestartCommand({});
  qputenv("KELO_RESTART_COMMAND", "/usr/local/bin/reboot-helper --now \"two words\"");
  EXPECT_EQ(SystemTools::restartCommand(), QStringList({"/usr/local/bin/reboot-helper", "--now", "two words"}));
  qunsetenv("KELO_RESTART_COMMAND");
  EXPECT_EQ(SystemTools::restartCommand(), QStringList({"systemctl", "reboot"}));
  SystemTools::setRestartCommand({"true"});
  EXPECT_EQ(SystemTools::restartCommand(), QStringList({"true"}));
  // The variable is restored only when it was set before; otherwise it stays unset.
  if (!saved.isNull()) qputenv("KELO_RESTART_COMMAND", saved);
}

// The host program's end of "autostart", scripted.
struct AutostartTest : ::testing::Test {
  // The messenger joins the host end, the "kelo/input" MethodChannel, to the InputChannel under
  // test. The handler records each call and responds with whatever answer holds at that moment.
  engine::Messenger messenger;
  engine::MethodChannel host{&messenger, "kelo/input"};
  InputChannel channel{&messenger};
  std::vector<engine::MethodCall> calls;
  engine::MethodResponse answer = engine::MethodResponse::success(engine::Value(true));

  void SetUp() override {
    host.setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult result) {
      calls.push_back(call);
      result.respond(answer);
    });
  }
};

TEST_F(AutostartTest, SendsTheDocumentedArguments) {
  runTask(SystemTools::autostartEnabled(channel));
  runTask(SystemTools::setAutostart(channel, true));
  runTask(SystemTools::setAutostart(channel, false));
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& c : calls) EXPECT_EQ(c.method, "autostart");
  // A query is sent as {"query": true}, and setting as {"on": <bool>}.
  EXPECT_EQ(calls[0].arguments, engine::Value(engine::ValueMap{{"query", engine::Value(true)}}));
  EXPECT_EQ(calls[1].arguments, engine::Value(engine::ValueMap{{"on", engine::Value(true)}}));
  EXPECT_EQ(calls[2].arguments, engine::Value(engine::ValueMap{{"on", engine::Value(false)}}));
}

TEST_F(AutostartTest, OnlyABooleanTrueAnswerIsTrue) {
  struct Case {
    const char* name;
    engine::MethodResponse answer;
    bool expected;
  } cases[] = {
      {"true", engine::MethodResponse::success(engine::Value(true)), true},
      {"false", engine::MethodResponse::success(engine::Value(false)), false},
      {"no answer", engine::MethodResponse::success(), false},
      {"not a boolean", engine::MethodResponse::success(engine::Value("yes")), false},
      {"error", engine::MethodResponse::error("E", "kaputt"), false},
      {"not implemented", engine::MethodResponse::notImplemented(), false},
  };
  // Only a success carrying the boolean true counts as true, and setAutostart reports the same way
  // as the query.
  for (const auto& c : cases) {
    answer = c.answer;
    EXPECT_EQ(runTask(SystemTools::autostartEnabled(channel)), c.expected) << c.name;
    EXPECT_EQ(runTask(SystemTools::setAutostart(channel, true)), c.expected) << c.name;
  }
}

TEST_F(AutostartTest, NoHandlerAndNoEngineGiveFalse) {
  // An empty handler leaves calls unanswered, and that is read as false.
  host.setMethodCallHandler({});
  EXPECT_FALSE(runTask(SystemTools::autostartEnabled(channel)));
  EXPECT_FALSE(runTask(SystemTools::setAutostart(channel, true)));
  channel.setMessenger(nullptr);  // and no host program at all
  EXPECT_FALSE(runTask(SystemTools::autostartEnabled(channel)));
}

}  // namespace
