// Each kelo-bench mode in its short form must end well and print its figures:
// "key value" lines, every value a finite figure, and the counts that show it
// measured something above zero. What the figures say is the benchmarks'
// business; no speed is checked here.
#include <QProcess>
#include <QRegularExpression>
#include <cmath>
#include <map>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/qt_test_main.h"

namespace kelo::test {
namespace {

struct Mode {
  const char* name;
  // Beside --short.
  QStringList args;
  // Keys that must be printed.
  std::vector<const char*> printed;
  // Keys above zero once the mode has ended well: what it waits for before it
  // ends (bytes that arrived, moves injected, a frame counter read), never
  // what happened to fit in one of its short windows.
  std::vector<const char*> aboveZero;
};

void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

const Mode kModes[] = {
    {"files", {}, {"files_seconds_to_fok", "files_most_queued_bytes"}, {"files_bytes", "files_mb_per_s"}},
    {"signal", {}, {"setups_per_s", "p50_ms", "p99_ms", "p99_ms_under_attack", "attack_requests_per_s"}, {"clients"}},
    {"hostile",
     {},
     {"attack_connections_opened", "bystander_polls", "bystander_served_pct", "bystander_p50_ms",
      "server_rss_peak_mb"},
     {"attack_addresses"}},
    {"overlay", {}, {"overlay_msg_median_ms", "overlay_msg_p95_ms", "cpu_pct"}, {"messages"}},
    {"limits",
     {},
     {"h264_fps", "h264_kbps", "h264_limited_fps", "h264_limited_width", "vp8_fps", "vp8_keep_resolution_fps",
      "vp8_keep_framerate_kbps"},
     {}},
    {"host",
     {},
     {"accept_first_frame_median_ms", "accept_first_frame_p95_ms", "connected_median_ms"},
     {"sessions", "accept_first_frame_median_ms"}},
    {"session",
     {},
     {"connect_median_ms", "input_median_ms", "file_up_mbps", "file_down_mbps"},
     {"connect_runs", "input_moves_injected", "file_up_mbps", "file_down_mbps"}},
    {"rtc",
     {},
     {"fps", "latency_median_ms", "idle_host_cpu_pct", "idle_fps", "bare_fps", "bare_latency_median_ms",
      "latency_ratio"},
     {"file_mbps"}},
    // rtc runs on its own above; e2e would run it again and pass its lines on.
    {"e2e",
     {QStringLiteral("--no-rtc")},
     {"e2e_latency_median_ms", "e2e_idle_host_cpu_pct", "e2e_scroll_latency_median_ms", "e2e_scroll_fps"},
     {"e2e_fps"}},
    {"vnc",
     {},
     {"run1_vnc_latency_median_ms", "vnc_latency_median_ms", "kelo_latency_median_ms", "ratio_median",
      "vnc_frames_per_change", "kelo_frames_per_change"},
     {}},
};

class BenchShortForm : public ::testing::TestWithParam<Mode> {};

TEST_P(BenchShortForm, EndsWellAndPrintsItsFigures) {
  const Mode& mode = GetParam();
  QProcess bench;
  dieWithParent(bench, SIGKILL);
  bench.start(QStringLiteral(KELO_BENCH_BINARY),
              QStringList{QString::fromLatin1(mode.name), QStringLiteral("--short")} + mode.args);
  ASSERT_TRUE(bench.waitForStarted());
  // The limit only ends a mode that hangs.
  const bool ended = bench.waitForFinished(600'000);
  if (!ended) bench.kill(), bench.waitForFinished();
  const QString out = QString::fromLocal8Bit(bench.readAllStandardOutput());
  const QString err = QString::fromLocal8Bit(bench.readAllStandardError());
  const std::string said = "standard output:\n" + out.toStdString() + "standard error:\n" + err.toStdString();
  ASSERT_TRUE(ended) << said;
  ASSERT_EQ(bench.exitStatus(), QProcess::NormalExit) << said;
  ASSERT_EQ(bench.exitCode(), 0) << said;

  static const QRegularExpression keyValue(QStringLiteral("^([a-z][a-z0-9_]*) (\\S+)$"));
  std::map<QString, QString> figures;
  for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const auto m = keyValue.match(line);
    ASSERT_TRUE(m.hasMatch()) << "not a figure: " << line.toStdString() << "\n" << said;
    const QString value = m.captured(2);
    ASSERT_FALSE(value.contains(QLatin1String("nan"), Qt::CaseInsensitive) ||
                 value.contains(QLatin1String("inf"), Qt::CaseInsensitive))
        << line.toStdString() << "\n" << said;
    figures[m.captured(1)] = value;
  }
  for (const char* key : mode.printed) EXPECT_TRUE(figures.count(QLatin1String(key))) << key << "\n" << said;
  for (const char* key : mode.aboveZero) {
    bool number = false;
    const double value = figures[QLatin1String(key)].toDouble(&number);
    EXPECT_TRUE(number && value > 0) << key << " " << figures[QLatin1String(key)].toStdString() << "\n" << said;
  }
}

// A mode added to kelo-bench joins the table, so CI runs it too.
TEST(BenchShortForm, TheTableHoldsEveryMode) {
  QProcess bench;
  bench.start(QStringLiteral(KELO_BENCH_BINARY), QStringList{});
  ASSERT_TRUE(bench.waitForFinished(60'000));
  // Its usage names the modes: "commands: a b c".
  const QString usage = QString::fromLocal8Bit(bench.readAllStandardError());
  const qsizetype at = usage.indexOf(QLatin1String("commands:"));
  ASSERT_GE(at, 0) << usage.toStdString();
  QStringList modes = usage.mid(at + 9).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  QStringList inTable;
  for (const Mode& m : kModes) inTable << QString::fromLatin1(m.name);
  modes.sort();
  inTable.sort();
  EXPECT_EQ(modes, inTable);
}

INSTANTIATE_TEST_SUITE_P(EveryMode, BenchShortForm, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelo::test

KELO_QT_TEST_MAIN()
