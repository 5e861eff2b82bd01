#pragma once

#include <optional>
#include <stdexcept>

#include <QByteArray>
#include <QString>

namespace kelo {

// A received file that cannot be stored: no usable folder, or a name that
// cannot be opened there.
class IncomingFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where received files go: the folder "KeloRemote" inside the user's downloads
// directory, or inside the temporary directory when that folder cannot be made
// or written. Tests point both somewhere of their own.
struct IncomingFolders {
  // nullopt: ask the platform; an empty text: there is no downloads directory.
  std::optional<QString> downloads;
  QString temp;  // empty: the platform's temporary directory
};

// A file being received, open for writing. Writes go straight to the file
// (no buffer of our own), so a failure such as a full disk shows at the write
// that meets it. Destroying an open file closes it and keeps it on disk.
class IncomingFile {
 public:
  IncomingFile(IncomingFile&& other) noexcept;
  IncomingFile& operator=(IncomingFile&& other) noexcept;
  ~IncomingFile();
  IncomingFile(const IncomingFile&) = delete;
  IncomingFile& operator=(const IncomingFile&) = delete;

  const QString& path() const { return path_; }
  bool isOpen() const { return fd_ >= 0; }
  // Appends all of bytes; false (and errorString()) when the file could not take them.
  bool add(const QByteArray& bytes);
  // Closes the file, which stays on disk; false when the system reports an error.
  bool close();
  // Closes the file if still open and removes it: what it holds is known to be incomplete.
  void discard();
  const QString& errorString() const { return error_; }

 private:
  friend IncomingFile openIncomingFile(const QString& name, const IncomingFolders& folders);
  IncomingFile(QString path, int fd) : path_(std::move(path)), fd_(fd) {}

  QString path_;
  int fd_ = -1;
  QString error_;
};

// The folder for received files, created when missing. Throws IncomingFileError
// when neither the downloads folder nor the temporary one can be used.
QString incomingFolder(const IncomingFolders& folders = {});

// The name with every character that could leave the folder or trouble a file
// system (path separators, ":*?\"<>|", control characters and NUL), and every
// format character (bidirectional controls, zero-width characters), which
// could disguise the name, replaced by "_".
QString safeFileName(const QString& name);

// Creates a new file for a received file named name: the name made safe, and
// made unique with " (1)", " (2)", … before its extension when a file, link or
// directory of that name is already there: the number after the highest one
// in use (found with one listing of the folder, or remembered from the last
// file of that name), so a taken number is never tried one by one. The file is created exclusively and
// never through a link, so nothing that exists, or appears meanwhile, is
// written to. Throws IncomingFileError when no folder can be used or the name
// cannot be a file there (empty, "." or "..", too long).
IncomingFile openIncomingFile(const QString& name, const IncomingFolders& folders = {});

// Diagnostics: how many times openIncomingFile() has tried to create a file.
qint64 incomingNameProbes();

}  // namespace kelo
