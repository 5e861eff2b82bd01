/*
 * Creates the application root, which owns the host session and its admission rule, builds the
 * window's shell, and delays quitting until the host has shut down. The constructor starts the
 * host at once and installs an application-wide event filter. A Quit event reaching the
 * application is swallowed until shutdown has run; quitOnceShutDown then asks the application to
 * quit again.
 */
#include "app/ui/kelo_remote_app.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QPointer>

#include "app/platform/input_services.h"
#include "app/platform/platform_info_io.h"
#include "app/ui/appearance_follower.h"
#include "app/ui/kelo_theme.h"
#include "app/ui/page_stack.h"
#include "app/ui/qt_translations.h"
#include "base/async.h"
#include "engine/engine.h"

namespace kelo {

Q_LOGGING_CATEGORY(lcApp, "kelo.ui.app")

KeloRemoteApp::KeloRemoteApp(QObject* parent) : KeloRemoteApp(Options{}, parent) {}

KeloRemoteApp::KeloRemoteApp(Options options, QObject* parent)
    : QObject(parent), homeOptions_(std::move(options.home)) {
  // Input services fall back in order: the home page's own, then the host's, then the program's
  // channel.
  if (!homeOptions_.input) homeOptions_.input = options.host.input;
  if (!homeOptions_.input) homeOptions_.input = &InputServices::channel();
  HostAdmission::Dependencies rule;
  // Copied before options.host is moved into the HostSession below. HostAdmission is built after
  // host_ because it takes a reference to it.
  rule.input = options.host.input;
  host_ = std::make_unique<HostSession>(std::move(options.host));
  admission_ = std::make_unique<HostAdmission>(*host_, std::move(rule));
  // Every running copy is a host from its start.
  spawn(host_->start(platform_info_io::deviceName()), QStringLiteral("host start"));
  qApp->installEventFilter(this);
}

KeloRemoteApp::~KeloRemoteApp() = default;

KeloRemoteApp* KeloRemoteApp::run(engine::Engine& engine) {
  const KeloTheme& theme = KeloTheme::forSystem();
  theme.applyTo(*qApp);
  installQtTranslations();

  auto* app = new KeloRemoteApp(qApp);
  QWidget* shell = app->makeShell();
  QWidget* window = engine.setRootView(shell);
  if (window) {
    window->setWindowTitle(QString::fromLatin1(kTitle));
    // A window narrower than 400 pixels gets a default size of 1100 by 720.
    if (window->size().width() < 400) window->resize(1100, 720);
  }
  return app;
}

QWidget* KeloRemoteApp::makeShell() {
  auto* shell = new PageStack();
  // The desktop switching between light and dark is followed at once.
  new AppearanceFollower(shell);
  shell->setObjectName(QStringLiteral("KeloRemoteApp"));
  shell->addWidget(makeHomePage());
  return shell;
}

HomePage* KeloRemoteApp::makeHomePage(QWidget* parent) { return new HomePage(*host_, *admission_, homeOptions_, parent); }

QCoro::Task<> KeloRemoteApp::shutdown() {
  // The second and any later calls return at once, without waiting for the first to finish.
  if (shuttingDown_) co_return;
  shuttingDown_ = true;
  QPointer<KeloRemoteApp> self(this);
  // Questions still waiting go unanswered, as the run ends.
  admission_->forget();
  // A failing dispose is logged and still counts as shut down, so it does not block quitting.
  try {
    co_await host_->dispose();
  } catch (const std::exception& e) {
    qCWarning(lcApp) << "host shutdown failed:" << e.what();
  }
  if (self) shutDown_ = true;
}

bool KeloRemoteApp::eventFilter(QObject* watched, QEvent* event) {
  // Only the first Quit starts the shutdown, and any repeats are swallowed as well. Once shutDown_
  // is set, Quit events pass through to the application.
  if (watched == qApp && event->type() == QEvent::Quit && !shutDown_) {
    if (!quitting_) {
      quitting_ = true;
      spawn(quitOnceShutDown(), QStringLiteral("quitting"));
    }
    return true;
  }
  return QObject::eventFilter(watched, event);
}

QCoro::Task<> KeloRemoteApp::quitOnceShutDown() {
  QPointer<KeloRemoteApp> self(this);
  co_await shutdown();
  if (self) QCoreApplication::quit();
}

}  // namespace kelo
