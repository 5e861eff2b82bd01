#include "app/ui/widgets/file_picker.h"

#include <algorithm>
#include <optional>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTreeView>
#include <QUrl>
#include <qcoro/qcorodbuspendingcall.h>

#include "app/ui/qt_translations.h"
#include "base/signal_or_gone.h"

namespace kelo {

Q_LOGGING_CATEGORY(lcPicker, "kelo.ui.picker")

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kFileChooser = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// Where a request's answer will be published: the portal names it after the
// caller's unique bus name and the token the caller chose.
QString requestPath(const QDBusConnection& bus, const QString& token) {
  QString sender = bus.baseService();
  if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  return kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

// The window the portal's dialog belongs to, in the portal's notation.
QString parentWindow(QWidget* over) {
  if (!over || QGuiApplication::platformName() != QLatin1String("xcb")) return {};
  return QStringLiteral("x11:") + QString::number(over->window()->winId(), 16);
}

}  // namespace

// One answer of the portal: the Response signal of its request object.
class PortalAnswer : public QObject {
  Q_OBJECT
 public:
  explicit PortalAnswer(QObject* parent) : QObject(parent) {}

  bool listen(QDBusConnection bus, const QString& path) {
    if (!path_.isEmpty()) bus.disconnect(kPortalService, path_, kRequest, QStringLiteral("Response"), this,
                                         SLOT(onResponse(uint, QVariantMap)));
    path_ = path;
    return bus.connect(kPortalService, path, kRequest, QStringLiteral("Response"), this,
                       SLOT(onResponse(uint, QVariantMap)));
  }
  QString path() const { return path_; }

  bool answered = false;
  uint response = 2;
  QVariantMap results;

 Q_SIGNALS:
  void done();

 private Q_SLOTS:
  void onResponse(uint code, const QVariantMap& values) {
    if (answered) return;
    answered = true;
    response = code;
    results = values;
    Q_EMIT done();
  }

 private:
  QString path_;
};

QString pickerStartFolder() {
  // Files to send usually come from the downloads; otherwise from home.
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (!downloads.isEmpty() && QDir(downloads).exists()) return downloads;
  return QDir::homePath();
}

namespace {

// The desktop's own file chooser through its portal. None when there is no
// portal to ask (or it failed before showing anything), so that Qt's dialog
// takes over; the chosen files, or none when the user cancelled, otherwise.
QCoro::Task<std::optional<QStringList>> pickWithPortal(QWidget* over, QString title, QString folder) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) co_return std::nullopt;
  const QPointer<QWidget> alive(over);

  QDBusMessage probe = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
  probe << kFileChooser << QStringLiteral("version");
  const QDBusMessage version = co_await bus.asyncCall(probe, 2000);
  if (version.type() != QDBusMessage::ReplyMessage) co_return std::nullopt;
  if (over && !alive) co_return QStringList();

  // The answer is listened for before asking, so that a quick one is not missed.
  const QString token = QStringLiteral("kelo%1").arg(QRandomGenerator::system()->generate());
  auto* answer = new PortalAnswer(over ? static_cast<QObject*>(over) : qApp);
  const QPointer<PortalAnswer> waiting(answer);
  answer->listen(bus, requestPath(bus, token));

  QVariantMap options;
  options.insert(QStringLiteral("handle_token"), token);
  options.insert(QStringLiteral("multiple"), true);
  options.insert(QStringLiteral("modal"), true);
  // A path in bytes ending in NUL, as the portal wants it.
  options.insert(QStringLiteral("current_folder"), QFile::encodeName(folder) + '\0');
  QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kFileChooser,
                                                     QStringLiteral("OpenFile"));
  call << parentWindow(over) << title << options;
  const QDBusMessage handle = co_await bus.asyncCall(call);
  if (!waiting) co_return QStringList();
  if (handle.type() != QDBusMessage::ReplyMessage || handle.arguments().isEmpty()) {
    qCWarning(lcPicker) << "the desktop's file chooser failed, Qt's dialog instead:" << handle.errorMessage();
    answer->deleteLater();
    co_return std::nullopt;
  }
  // An older portal names the request its own way.
  const QString path = qvariant_cast<QDBusObjectPath>(handle.arguments().first()).path();
  if (!path.isEmpty() && path != answer->path() && !answer->answered) answer->listen(bus, path);

  if (!answer->answered) co_await SignalOrGone(answer, &PortalAnswer::done);
  if (!waiting) co_return QStringList();
  QStringList files;
  if (answer->response == 0) {
    for (const QString& uri : answer->results.value(QStringLiteral("uris")).toStringList()) {
      const QUrl url(uri);
      if (url.isLocalFile()) files << url.toLocalFile();
    }
  }
  answer->deleteLater();
  co_return files;
}

}  // namespace

QCoro::Task<QStringList> pickFiles(QWidget* over, QString title) {
  const QString folder = pickerStartFolder();
  if (std::optional<QStringList> chosen = co_await pickWithPortal(over, title, folder)) co_return *chosen;

  installQtTranslations();
  QPointer<QFileDialog> dialog = new QFileDialog(over ? over->window() : nullptr, title, folder);
  dialog->setObjectName(QStringLiteral("FilePicker"));
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  // Qt's own dialog, drawn with the application's theme (the platform's is
  // the portal's, asked above).
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->open();
  // The columns are sized for Qt's English titles and texts; the Turkish
  // ones ("Değiştirilme Tarihi", "düz metin belgesi") are longer and would be
  // cut. Size, type and date take what their title and the files of the
  // folder ask, once the folder is read; the name has the rest of the width,
  // at least as much as its title.
  if (auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
    const auto fit = [details] {
      QHeaderView* header = details->header();
      const auto* view = static_cast<const QAbstractItemView*>(details);
      int others = 0;
      for (int column = 1; column < header->count(); ++column) {
        const int asked = std::max(header->sectionSizeHint(column), view->sizeHintForColumn(column));
        header->resizeSection(column, asked);
        if (!header->isSectionHidden(column)) others += asked;
      }
      if (header->count() > 0)
        header->resizeSection(0, std::max(header->sectionSizeHint(0), details->viewport()->width() - others));
    };
    fit();
    if (auto* files = dialog->findChild<QFileSystemModel*>())
      QObject::connect(files, &QFileSystemModel::directoryLoaded, details, fit, Qt::QueuedConnection);
  }
  co_await SignalOrGone(dialog.data(), &QDialog::finished);
  if (!dialog) co_return QStringList();
  const QStringList files = dialog->result() == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
  dialog->deleteLater();
  co_return files;
}

}  // namespace kelo

#include "file_picker.moc"
