// The login item as an XDG autostart entry.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "runner/system/desktop_session.h"

namespace kelo::runner {
namespace {

struct AutostartTest : ::testing::Test {
  QTemporaryDir config;
  // Initialised before the constructor body runs, so it holds the value from before the temporary
  // directory takes its place. The destructor puts it back.
  QByteArray saved = qgetenv("XDG_CONFIG_HOME");
  AutostartTest() { qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit()); }
  ~AutostartTest() override { qputenv("XDG_CONFIG_HOME", saved); }
};

TEST_F(AutostartTest, EnableWritesAnEntryAndDisableRemovesIt) {
  // The entry path is XDG_CONFIG_HOME followed by /autostart/KeloRemote.desktop.
  EXPECT_EQ(DesktopSession::autostartFile(), config.path() + QStringLiteral("/autostart/KeloRemote.desktop"));
  EXPECT_FALSE(DesktopSession::autostartEnabled());
  ASSERT_TRUE(DesktopSession::enableAutostart(QStringLiteral("/opt/kelo/KeloRemote")));
  EXPECT_TRUE(DesktopSession::autostartEnabled());
  QFile file(DesktopSession::autostartFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
  // The Exec value wraps the path in double quotes.
  EXPECT_TRUE(text.contains("\nExec=\"/opt/kelo/KeloRemote\"\n"));
  file.close();
  EXPECT_TRUE(DesktopSession::disableAutostart());
  EXPECT_FALSE(DesktopSession::autostartEnabled());
  // Disabling when no entry exists still reports success.
  EXPECT_TRUE(DesktopSession::disableAutostart());  // already off
}

TEST_F(AutostartTest, AHiddenEntryCountsAsOff) {
  ASSERT_TRUE(DesktopSession::enableAutostart(QStringLiteral("/x")));
  QFile file(DesktopSession::autostartFile());
  ASSERT_TRUE(file.open(QIODevice::Append));
  // A Hidden=true line added after the written entry is enough for it to read as off.
  file.write("Hidden=true\n");
  file.close();
  EXPECT_FALSE(DesktopSession::autostartEnabled());
}

TEST(ExecQuoting, EveryPathStaysOneArgument) {
  // Quoting rule of the Exec key, then the string escapes of the entry value.
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/Kelo Remote/KeloRemote", R"("/opt/Kelo Remote/KeloRemote")"},
      {R"(/a"b)", R"("/a\\"b")"},
      {"/a$HOME`id`", R"("/a\\$HOME\\`id\\`")"},
      {R"(/a\b)", R"("/a\\\\b")"},
      {"/100%", R"("/100%%")"},
  };
  for (const auto& [path, quoted] : cases)
    EXPECT_EQ(DesktopSession::quoteExecArgument(QString::fromUtf8(path)), QString::fromUtf8(quoted)) << path;
}

}  // namespace
}  // namespace kelo::runner
