// A file transfer's handling of what a peer sends, message by message. An
// input that starts with "#files" is a script of lines: a control message on
// "ctl", "#bytes N" (N bytes on "file"), or "#times K" ... "#end" (the lines
// between, K times); any other input is one control message. Each input runs
// through a transfer of its own, on a clock that stands still.

#include <QTemporaryDir>

#include "app/core/files/file_transfer.h"
#include "tests/fuzz/fuzz_consumers.h"
#include "tests/fuzz/session_harness.h"
#include "tests/support/manual_clock.h"

namespace kelo {

namespace {

using kelo::fuzz::check;

constexpr int kMostRepeats = 200000;
constexpr qint64 kMostBytes = 4 * 1024 * 1024;

struct Script {
  explicit Script(QTemporaryDir& folder) {
    FileTransfer::Options options;
    options.folders.downloads = folder.path();
    options.folders.temp = folder.path();
    options.clock = clock;
    files = std::make_unique<FileTransfer>([](const Json&) {}, options);
  }

  void line(std::string_view text) {
    if (text.starts_with("#bytes ")) {
      const qint64 n = QByteArray(text.substr(7).data(), qsizetype(text.size() - 7)).toLongLong();
      if (n > 0) files->onChunk(QByteArray(int(qMin(n, kMostBytes)), 'b'));
    } else if (auto message = control::parse(QString::fromUtf8(text.data(), qsizetype(text.size())))) {
      fuzz::runUntilDone([](FileTransfer* f, Json m) -> QCoro::Task<> { co_await f->onControl(std::move(m)); }(
          files.get(), std::move(*message)));
    }
    check(files->waitingFiles() <= FileTransfer::kMaxWaitingFiles, "what waits behind the running file is bounded");
    check(files->pendingBytes() <= FileTransfer::kPendingLimitBytes + kMostBytes, "held bytes are bounded");
  }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  std::unique_ptr<FileTransfer> files;
};

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    out.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace
}  // namespace kelo

KELO_FUZZ_CONSUMER(file_transfer) {
  kelo::fuzz::ensureApplication();
  QTemporaryDir folder;
  kelo::Script script(folder);
  if (!text.starts_with("#files")) {
    script.line(text);
    return;
  }
  const std::vector<std::string_view> all = kelo::lines(text);
  for (size_t i = 1; i < all.size(); ++i) {
    if (!all[i].starts_with("#times ")) {
      script.line(all[i]);
      continue;
    }
    const int times = qBound(0, QByteArray(all[i].substr(7).data(), qsizetype(all[i].size() - 7)).toInt(),
                             kelo::kMostRepeats);
    size_t end = i + 1;
    while (end < all.size() && all[end] != "#end") ++end;
    for (int t = 0; t < times; ++t)
      for (size_t j = i + 1; j < end; ++j) script.line(all[j]);
    i = end;
  }
}
