#include "tests/support/app_process.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include "tests/support/child_process.h"

namespace kelo::test {

AppProcess::AppProcess(Options options) : options_(std::move(options)) {}

AppProcess::~AppProcess() { stop(); }

QProcessEnvironment AppProcess::desktopEnvironment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "XDG_SESSION_TYPE"})
    env.remove(QString::fromLatin1(name));
  const QString home = home_.path();
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
  env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
  env.insert(QStringLiteral("DISPLAY"), display());
  if (bus_) env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_->address());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
  return env;
}

bool AppProcess::start(const QProcessEnvironment& environment) {
  if (!home_.isValid()) return error_ = QStringLiteral("no temporary home"), false;
  QDir(home_.path()).mkpath(QStringLiteral(".config"));
  QDir(home_.path()).mkpath(QStringLiteral("runtime"));
  QFile::setPermissions(home_.filePath(QStringLiteral("runtime")),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  bus_ = std::make_unique<SecretService>(SecretService::Keyring::unlocked);
  if (!bus_->ok()) return error_ = QStringLiteral("session bus: ") + bus_->error(), false;
  xvfb_ = std::make_unique<Xvfb>(options_.screen.width(), options_.screen.height());
  if (!xvfb_->ok()) return error_ = QStringLiteral("Xvfb did not start"), false;

  QProcess layout;
  layout.setProcessEnvironment(desktopEnvironment());
  layout.start(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), options_.layout});
  if (!layout.waitForFinished(10000) || layout.exitCode() != 0)
    return error_ = QStringLiteral("setxkbmap failed: ") + QString::fromUtf8(layout.readAllStandardError()), false;

  desktop_ = std::make_unique<XDesktop>(display());
  if (!desktop_->ok()) return error_ = QStringLiteral("no XTest on ") + display(), false;
  // The desktop's accessibility service, there before the program asks for it.
  ui_ = std::make_unique<AccessibleTree>(bus_->address());
  if (!ui_->ok()) return error_ = QStringLiteral("no accessibility service on the session bus"), false;

  QProcessEnvironment env = desktopEnvironment();
  // Everything that could reach beyond loopback or the machine is pinned.
  env.insert(QStringLiteral("KELO_STUN_URLS"), QString());
  env.insert(QStringLiteral("KELO_ICE_LOOPBACK_ONLY"), QStringLiteral("1"));
  env.insert(QStringLiteral("KELO_RESTART_COMMAND"), QStringLiteral("true"));
  env.insert(QStringLiteral("KELO_AUDIO_SINK"), QStringLiteral("fakesink sync=false"));
  env.insert(QStringLiteral("KELO_AUDIO_SOURCE"), QStringLiteral("audiotestsrc is-live=true"));
  env.insert(QStringLiteral("KELO_THEME"), QStringLiteral("light"));
  // Its debug lines too, for the message of a test that fails.
  env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kelo.*.debug=true"));
  // One GStreamer plugin registry for every such program instead of a scan per fresh home.
  if (!env.contains(QStringLiteral("GST_REGISTRY_1_0")))
    env.insert(QStringLiteral("GST_REGISTRY_1_0"),
               QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                   QStringLiteral("/gstreamer-1.0/kelo-test-registry.bin"));
  for (const QString& key : environment.keys()) env.insert(key, environment.value(key));

  app_.setProcessEnvironment(env);
  app_.setWorkingDirectory(home_.path());
  app_.setProcessChannelMode(QProcess::MergedChannels);
  dieWithParent(app_, SIGKILL);
  QObject::connect(&app_, &QProcess::readyRead, [this] { log_ += app_.readAll(); });
  app_.start(options_.program, {});
  if (!app_.waitForStarted(10000)) return error_ = QStringLiteral("the program did not start: ") + app_.errorString(), false;
  ui_->setProgram(app_.processId());
  return true;
}

void AppProcess::stop() {
  if (app_.state() != QProcess::NotRunning) {
    app_.terminate();
    if (!app_.waitForFinished(10000)) {
      app_.kill();
      app_.waitForFinished(5000);
    }
  }
  log_ += app_.readAll();
}

std::optional<QString> AppProcess::storedId() const {
  // Read afresh each time: QSettings in this process would keep what it read
  // first from a file another process writes.
  QFile file(home_.filePath(QStringLiteral(".config/KeloRemote/KeloRemote.conf")));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  static const QRegularExpression entry(QStringLiteral("^host\\.id=(\\d{9})$"), QRegularExpression::MultilineOption);
  const QRegularExpressionMatch m = entry.match(QString::fromUtf8(file.readAll()));
  if (!m.hasMatch()) return std::nullopt;
  return m.captured(1);
}

QByteArray AppProcess::log() {
  log_ += app_.readAll();
  return log_;
}

}  // namespace kelo::test
