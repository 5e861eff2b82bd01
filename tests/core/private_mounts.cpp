/*
 * Moves the test process, once, into a mount namespace of its own whose mounts are all made
 * recursively private; only then may TmpfsMount mount a tmpfs at a directory. If mounting fails,
 * the reason is kept in error_, and the destructor unmounts only when error_ is empty.
 */
#include "tests/core/private_mounts.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include <QFile>

namespace kelo::test {

namespace {
// Set only after both unshare and the private remount succeed, so a later call returns true at
// once.
bool entered = false;

QString lastError(const char* what) { return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)); }
}  // namespace

bool enterPrivateMounts(QString* error) {
  if (entered) return true;
  if (::unshare(CLONE_NEWNS) != 0) {
    if (error) *error = lastError("unshare(CLONE_NEWNS)");
    return false;
  }
  // After unshare the mounts may still propagate to the machine's namespace; a recursive
  // MS_PRIVATE on / stops that.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    if (error) *error = lastError("mount --make-rprivate /");
    return false;
  }
  entered = true;
  return true;
}

bool havePrivateMounts() { return entered; }

TmpfsMount::TmpfsMount(const QString& path, const QString& options) : path_(path) {
  if (!entered) {
    error_ = QStringLiteral("no private mount namespace (tests must run as root)");
    return;
  }
  unsigned long flags = MS_NOSUID | MS_NODEV;
  QStringList data;
  // "ro" becomes the MS_RDONLY flag and every other option is passed on as tmpfs data. For
  // example, "size=64k,ro" gives MS_RDONLY with data "size=64k".
  for (const QString& option : options.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    if (option == QLatin1String("ro"))
      flags |= MS_RDONLY;
    else
      data << option;
  }
  if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", flags, data.join(QLatin1Char(',')).toLatin1().constData()) != 0)
    error_ = lastError("mount tmpfs");
}

TmpfsMount::~TmpfsMount() {
  // MNT_DETACH unmounts even while files under the path are still open.
  if (error_.isEmpty()) ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
}

}  // namespace kelo::test
