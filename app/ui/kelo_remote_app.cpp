#include "app/ui/kelo_remote_app.h"

#include <QApplication>

#include "app/ui/appearance_follower.h"
#include "app/ui/home_page.h"
#include "app/ui/kelo_theme.h"
#include "app/ui/page_stack.h"
#include "app/ui/qt_translations.h"
#include "engine/engine.h"

namespace kelo {

QWidget* KeloRemoteApp::run(engine::Engine& engine) {
  const KeloTheme& theme = KeloTheme::forSystem();
  theme.applyTo(*qApp);
  installQtTranslations();

  auto* shell = new PageStack();
  // The desktop switching between light and dark is followed at once.
  new AppearanceFollower(shell);
  shell->setObjectName(QStringLiteral("KeloRemoteApp"));
  shell->addWidget(new HomePage());
  QWidget* window = engine.setRootView(shell);
  if (window) {
    window->setWindowTitle(QString::fromLatin1(kTitle));
    if (window->size().width() < 400) window->resize(1100, 720);
  }
  return shell;
}

}  // namespace kelo
