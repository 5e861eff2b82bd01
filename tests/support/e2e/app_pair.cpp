#include "tests/support/e2e/app_pair.h"

#include <X11/keysym.h>

#include "tests/support/child_process.h"
#include "tests/support/event_loop.h"

namespace kelo::test {

namespace {

using namespace std::chrono_literals;

AppProcess::Options appOptions(QSize screen) {
  AppProcess::Options options;
  options.program = QStringLiteral(KELO_APP_BINARY);
  options.screen = screen;
  return options;
}

}  // namespace

AppPair::AppPair(QSize hostScreen, QSize viewerScreen) : host(appOptions(hostScreen)), viewer(appOptions(viewerScreen)) {}

bool AppPair::fail(const QString& why) {
  error_ = why;
  return false;
}

bool AppPair::start() {
  if (!tls_.ok()) return fail(QStringLiteral("no test certificate"));
  if (!server_.start({QStringLiteral("--cert"), tls_.certFile(), QStringLiteral("--key"), tls_.keyFile(),
                      QStringLiteral("--db"), tls_.dir() + QStringLiteral("/devices.sqlite")}))
    return fail(QStringLiteral("kelo-signal did not start: ") + QString::fromUtf8(server_.log()));
  for (AppProcess* app : {&host, &viewer}) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("KELO_SIGNAL_URL"), server_.url().toString());
    env.insert(QStringLiteral("KELO_CA_FILE"), tls_.caFile());
    if (!app->start(env)) return fail(app->error());
  }
  if (!waitUntil([&] { return host.storedId().has_value() || !host.running(); }, 60s) || !host.running())
    return fail(QStringLiteral("the host did not register; showing:") + host.ui().describe() +
                QStringLiteral("\nits log:\n") + QString::fromUtf8(host.log()) + QStringLiteral("\nthe server's log:\n") +
                QString::fromUtf8(server_.log()));
  hostId_ = *host.storedId();
  return true;
}

bool AppPair::requestConnection() {
  // The window gets the keyboard as a window manager gives it to a new window;
  // the ID field has taken the focus in it at start.
  QList<unsigned long> windows;
  if (!waitUntil([&] { return !(windows = viewer.desktop().windowsOf(viewer.pid())).isEmpty(); }, 60s))
    return fail(QStringLiteral("the viewer shows no window"));
  viewer.desktop().focus(windows.first());
  if (!waitUntil(
          [&] {
            const auto field = viewer.ui().find(QStringLiteral("Bilgisayar ID"), QStringLiteral("text"));
            return field && field->focused;
          },
          60s))
    return fail(QStringLiteral("the viewer's ID field does not have the focus; showing:") + viewer.ui().describe());
  if (!viewer.desktop().type(hostId_) || !viewer.desktop().tapKeysym(XK_Return))
    return fail(QStringLiteral("the ID could not be typed"));
  return true;
}

bool AppPair::approve() {
  std::optional<AccessibleElement> allow;
  if (!waitUntil([&] { return (allow = host.ui().find(QStringLiteral("İzin ver"))).has_value(); }, 60s))
    return fail(QStringLiteral("no approval dialog at the host"));
  host.desktop().click(allow->extents.center());
  return true;
}

Probe::Probe(AppProcess& desktop, const QStringList& arguments) {
  process_.setProcessEnvironment(desktop.desktopEnvironment());
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  dieWithParent(process_, SIGKILL);
  QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
    pending_ += process_.readAllStandardOutput();
    qsizetype nl;
    while ((nl = pending_.indexOf('\n')) >= 0) {
      lines_ << QString::fromUtf8(pending_.left(nl));
      pending_.remove(0, nl + 1);
    }
  });
  process_.start(QStringLiteral(KELO_PROBE_BINARY), arguments);
}

Probe::~Probe() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.kill();
  process_.waitForFinished(5000);
}

std::optional<QString> Probe::waitFor(const QString& prefix) {
  std::optional<QString> found;
  waitUntil(
      [&] {
        for (auto it = lines_.crbegin(); it != lines_.crend(); ++it)
          if (it->startsWith(prefix)) return (found = *it).has_value();
        return process_.state() == QProcess::NotRunning;
      },
      30s);
  return found;
}

}  // namespace kelo::test
