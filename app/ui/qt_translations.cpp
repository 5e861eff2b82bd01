/*
 * Installs Qt's Turkish qtbase translation into the application once per run and caches whether
 * that worked.
 */
#include "app/ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

namespace kelo {

Q_LOGGING_CATEGORY(lcTranslations, "kelo.ui.translations")

bool installQtTranslations() {
  // The lambda runs only on the first call. A call made before QCoreApplication exists returns
  // false, and that false is kept for every later call.
  static const bool loaded = [] {
    if (!QCoreApplication::instance()) return false;
    // The translator is parented to the application, so it lives as long as the application. It is
    // deleted at once if loading fails.
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Turkish, QLocale::Turkey), QStringLiteral("qtbase"), QStringLiteral("_"),
                          folder)) {
      qCWarning(lcTranslations) << "Qt's Turkish translation not found in" << folder;
      delete translator;
      return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
  }();
  return loaded;
}

}  // namespace kelo
