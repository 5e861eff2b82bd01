#include "app/core/incoming_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>

namespace kelo {

Q_DECLARE_LOGGING_CATEGORY(lcFiles)

namespace {

const QString kFolderName = QStringLiteral("KeloRemote");

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

bool writableDirectory(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  struct stat info {};
  return ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(native.constData(), W_OK | X_OK) == 0;
}

// Every user may create entries in the temporary directory, so the folder there
// is used only when it is a directory of this user's own and not a link: a
// folder planted by someone else would let them read received files or steer
// them into another directory.
bool ownPrivateDirectory(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return ::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         ::access(native.constData(), W_OK | X_OK) == 0;
}

}  // namespace

IncomingFile::IncomingFile(IncomingFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), error_(std::move(other.error_)) {}

IncomingFile& IncomingFile::operator=(IncomingFile&& other) noexcept {
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    error_ = std::move(other.error_);
  }
  return *this;
}

IncomingFile::~IncomingFile() { close(); }

bool IncomingFile::add(const QByteArray& bytes) {
  if (fd_ < 0) {
    error_ = QStringLiteral("the file is closed");
    return false;
  }
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd_, data, size_t(left));
    if (written < 0) {
      if (errno == EINTR) continue;
      error_ = systemError(errno);
      return false;
    }
    data += written;
    left -= written;
  }
  return true;
}

bool IncomingFile::close() {
  if (fd_ < 0) return error_.isEmpty();
  // Some file systems report a failed write-back only here.
  const bool ok = ::close(std::exchange(fd_, -1)) == 0;
  if (!ok) error_ = systemError(errno);
  return ok;
}

void IncomingFile::discard() {
  close();
  if (!path_.isEmpty()) ::unlink(QFile::encodeName(path_).constData());
  path_.clear();
}

QString incomingFolder(const IncomingFolders& folders) {
  const QString downloads =
      folders.downloads ? *folders.downloads : QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (!downloads.isEmpty()) {
    const QString folder = downloads + QLatin1Char('/') + kFolderName;
    if (QDir().mkpath(folder) && writableDirectory(folder)) return folder;
    qCInfo(lcFiles).noquote() << "cannot use" << folder << "for received files; using the temporary directory";
  }
  const QString temp = folders.temp.isEmpty() ? QDir::tempPath() : folders.temp;
  const QString folder = temp + QLatin1Char('/') + kFolderName;
  if (QDir().mkpath(temp) && ownPrivateDirectory(folder)) return folder;
  throw IncomingFileError("no folder for received files: " + folder.toStdString() + " is not a private directory");
}

QString safeFileName(const QString& name) {
  static const QString kReplaced = QStringLiteral("\\/:*?\"<>|");
  QString safe = name;
  for (QChar& c : safe) {
    if (kReplaced.contains(c) || c.category() == QChar::Other_Control) c = QLatin1Char('_');
  }
  return safe;
}

IncomingFile openIncomingFile(const QString& name, const IncomingFolders& folders) {
  const QString folder = incomingFolder(folders);
  const QString safe = safeFileName(name);
  if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
    throw IncomingFileError("a received file cannot be named \"" + safe.toStdString() + "\"");

  // "rapor.pdf" -> "rapor (1).pdf"; ".profile" -> ".profile (1)".
  const qsizetype dot = safe.lastIndexOf(QLatin1Char('.'));
  const QString base = dot > 0 ? safe.left(dot) : safe;
  const QString extension = dot > 0 ? safe.mid(dot) : QString();
  for (int n = 0;; ++n) {
    const QString candidate = n == 0 ? safe : base + QStringLiteral(" (%1)").arg(n) + extension;
    const QString path = folder + QLatin1Char('/') + candidate;
    // Checking and creating are one step: O_EXCL refuses whatever is there,
    // a file, a directory or a link (dangling or not), also one that appeared
    // a moment ago, so nothing is ever written through.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return IncomingFile(path, fd);
    if (errno == EEXIST) continue;
    throw IncomingFileError("cannot create " + path.toStdString() + ": " + systemError(errno).toStdString());
  }
}

}  // namespace kelo
