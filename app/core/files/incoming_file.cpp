#include "app/core/files/incoming_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <cstring>

#include <QDir>
#include <QDirIterator>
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
  // Format characters are invisible or reorder what is shown: a right-to-left
  // override makes "\u202Egpj.sh" read as "hs.jpg". Code points, not code
  // units, so that those outside the basic plane are caught too.
  QString safe;
  safe.reserve(name.size());
  for (qsizetype i = 0; i < name.size(); ++i) {
    const QChar c = name[i];
    if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
      const char32_t ucs4 = QChar::surrogateToUcs4(c, name[i + 1]);
      ++i;
      if (QChar::category(ucs4) == QChar::Other_Format)
        safe += QLatin1Char('_');
      else
        safe += QString::fromUcs4(&ucs4, 1);
      continue;
    }
    const bool replace = kReplaced.contains(c) || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
    safe += replace ? QChar(QLatin1Char('_')) : c;
  }
  return safe;
}

namespace {

std::atomic<qint64> nameProbes{0};

// Creates path exclusively: a file descriptor, or -1 with errno set.
int createExclusively(const QString& path) {
  ++nameProbes;
  // Checking and creating are one step: O_EXCL refuses whatever is there,
  // a file, a directory or a link (dangling or not), also one that appeared
  // a moment ago, so nothing is ever written through.
  return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// Numbers above this in names already there are not counted: a name such as
// "a (2147483647).txt", which a peer may send, must not leave no number to
// give the next "a.txt". The numbers this side gives never come near it.
constexpr qint64 kHighestCountedNumber = 1000000000;

// The highest n (up to kHighestCountedNumber) of the entries named base +
// " (n)" + extension in folder, from one listing; 0 when none.
qint64 highestNumberIn(const QString& folder, const QString& base, const QString& extension) {
  const QString prefix = base + QStringLiteral(" (");
  const QString suffix = QLatin1Char(')') + extension;
  qint64 highest = 0;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    it.next();
    const QString entry = it.fileName();
    if (entry.size() <= prefix.size() + suffix.size() || !entry.startsWith(prefix) || !entry.endsWith(suffix)) continue;
    const QStringView digits = QStringView(entry).mid(prefix.size(), entry.size() - prefix.size() - suffix.size());
    bool ok = false;
    const qint64 n = digits.toLongLong(&ok);
    if (ok && n > highest && n <= kHighestCountedNumber && digits.front() != QLatin1Char('+') &&
        digits.front() != QLatin1Char('-'))
      highest = n;
  }
  return highest;
}

// The number last given to a name in a folder, so that a run of files of one
// name costs one try each, not a try for every number taken before.
std::map<QString, qint64>& lastNumbers() {
  static std::map<QString, qint64> numbers;
  return numbers;
}

}  // namespace

qint64 incomingNameProbes() { return nameProbes.load(); }

IncomingFile openIncomingFile(const QString& name, const IncomingFolders& folders) {
  const QString folder = incomingFolder(folders);
  const QString safe = safeFileName(name);
  if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
    throw IncomingFileError("a received file cannot be named \"" + safe.toStdString() + "\"");
  auto fail = [](const QString& path) -> IncomingFileError {
    return IncomingFileError("cannot create " + path.toStdString() + ": " + systemError(errno).toStdString());
  };

  const QString plain = folder + QLatin1Char('/') + safe;
  if (const int fd = createExclusively(plain); fd >= 0) return IncomingFile(plain, fd);
  if (errno != EEXIST) throw fail(plain);

  // "rapor.pdf" -> "rapor (1).pdf"; ".profile" -> ".profile (1)". The next
  // number after the highest one there (or the one last given), not the first
  // gap: a peer that sends thousands of files of one name must not make each
  // one try every number from 1.
  const qsizetype dot = safe.lastIndexOf(QLatin1Char('.'));
  const QString base = dot > 0 ? safe.left(dot) : safe;
  const QString extension = dot > 0 ? safe.mid(dot) : QString();
  const QString key = plain;
  auto& numbers = lastNumbers();
  if (numbers.size() > 256) numbers.clear();
  qint64 n = 0;
  if (auto it = numbers.find(key); it != numbers.end()) n = it->second + 1;
  for (int attempt = 0;; ++attempt) {
    if (n == 0 || attempt == 1) n = highestNumberIn(folder, base, extension) + 1;
    const QString path = folder + QLatin1Char('/') + base + QStringLiteral(" (%1)").arg(n) + extension;
    const int fd = createExclusively(path);
    if (fd >= 0) {
      numbers[key] = n;
      return IncomingFile(path, fd);
    }
    if (errno != EEXIST) throw fail(path);
    ++n;  // taken meanwhile
  }
}

}  // namespace kelo
