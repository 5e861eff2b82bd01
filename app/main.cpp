#include "app/main.h"

#include <QApplication>
#include <QLoggingCategory>

#include "app/core/account/account.h"
#include "app/platform/fullscreen_io.h"
#include "app/platform/input_channel.h"
#include "app/ui/kelo_remote_app.h"
#include "engine/engine.h"
#include "rtc/webrtc.h"

namespace kelo {

Q_LOGGING_CATEGORY(lcMain, "kelo.app")

QCoro::Task<> main() {
  // 1. The toolkit's binding: the engine of this process carries the channels and the window.
  engine::Engine* eng = engine::Engine::current();
  if (!eng) throw std::runtime_error("no engine");
  InputChannel::process().setMessenger(eng->messenger());

  // 2. The WebRTC stack.
  QVariantMap options;
  options.insert(QStringLiteral("zeroPlayoutDelay"), true);
  options.insert(QStringLiteral("enableWARP"), true);
  co_await rtc::WebRTC::initialize(std::move(options));

  // 3. Window management, so that the viewer can switch to full screen.
  co_await fullscreen_io::initWindow([] {
    engine::Engine* current = engine::Engine::current();
    return current ? current->mainWindow() : nullptr;
  });

  // 4. The account's stored state, so that the home page shows it from its first
  //    frame; a stored token starts a refresh that start-up does not wait for.
  //    When the stores cannot be read, start-up goes on signed out: the account
  //    is optional, and the rest of the program reports its own store failures.
  try {
    co_await Account::instance().load();
  } catch (const std::exception& e) {
    qCWarning(lcMain) << "account state could not be read:" << e.what();
  }

  // 5. Run the application root.
  KeloRemoteApp::run(*eng);
}

}  // namespace kelo
