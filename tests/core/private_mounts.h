#pragma once

#include <QString>

namespace kelo::test {

// Moves the calling process into a mount namespace of its own in which no
// mount propagates back, so tests may mount small file systems (a full disk, a
// read-only directory) without touching the machine's. Call it first thing in
// main(), before any thread starts. Needs root; returns false with a reason otherwise.
bool enterPrivateMounts(QString* error = nullptr);
// Whether enterPrivateMounts() succeeded.
bool havePrivateMounts();

// A tmpfs mounted at an existing directory for the life of the object, e.g.
// options "size=64k" (a disk that fills up) or "ro" (a directory nobody may write).
class TmpfsMount {
 public:
  TmpfsMount(const QString& path, const QString& options);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  // Empty when mounted; otherwise what failed.
  const QString& error() const { return error_; }

 private:
  QString path_;
  QString error_;
};

}  // namespace kelo::test
