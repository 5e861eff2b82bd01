// kelo-bench files [MB]: moves a file of MB megabytes (default 200, 20 with
// --short) from one FileTransfer to another through in-memory "ctl" and "file"
// channels, with the sender's flow control and the receiver writing to a
// scratch directory.
// Prints the time from the start of the send to the confirmation "fok" and
// the throughput; what it measures is the transfer's own cost (slicing, flow
// control, notifications, writing), not a network's.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <qcoro/qcorotimer.h>

#include "bench/bench_command.h"
#include "bench/file_blocks.h"
#include "tests/core/joined_transfers.h"

namespace {

using namespace kelo;

QCoro::Task<int> measure(qint64 total) {
  QTemporaryDir scratch;
  if (!scratch.isValid()) {
    std::fprintf(stderr, "bench: no scratch directory\n");
    co_return 1;
  }
  test::JoinedTransfers pair({scratch.path(), scratch.path()});
  QElapsedTimer clock;
  clock.start();
  const bool sent = co_await pair.host.files->send(QStringLiteral("bench.bin"), total, bench::fileBlocks(total));
  const double sendSeconds = clock.nsecsElapsed() / 1e9;
  while (sent && !pair.host.files->outgoing()->done) co_await QCoro::sleepFor(std::chrono::milliseconds(1));
  const double seconds = clock.nsecsElapsed() / 1e9;
  if (!sent || pair.viewer.published.size() != 1 || QFileInfo(*pair.viewer.published[0].path).size() != total) {
    std::fprintf(stderr, "bench: the file did not arrive whole\n");
    co_return 1;
  }
  std::printf("files_bytes %lld\n", static_cast<long long>(total));
  std::printf("files_send_seconds %.3f\n", sendSeconds);
  std::printf("files_seconds_to_fok %.3f\n", seconds);
  std::printf("files_mb_per_s %.1f\n", total / 1e6 / seconds);
  std::printf("files_most_queued_bytes %lld\n", static_cast<long long>(pair.host.file->mostQueued));
  std::fflush(stdout);
  co_return 0;
}

int runFilesBench(const std::vector<std::string>& args) {
  const qint64 megabytes = args.empty() ? bench::amount<qint64>(200, 20) : std::stoll(args[0]);
  int argc = 1;
  char name[] = "kelo-bench";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  int code = 1;
  auto main = [&]() -> QCoro::Task<> {
    code = co_await measure(megabytes * 1000 * 1000);
    QCoreApplication::exit(0);
  };
  QTimer::singleShot(0, [&] { main(); });
  app.exec();
  return code;
}

}  // namespace

KELO_BENCH_COMMAND(files, runFilesBench);
