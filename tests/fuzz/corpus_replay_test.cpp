// The fuzz targets over the stored corpus, as an ordinary test: every seed and
// every saved input runs through all consumers, and each message type has a
// seed that its reader accepts.

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "app/core/protocol/control_messages.h"
#include "app/core/protocol/input_msg.h"
#include "tests/fuzz/control_readers.h"
#include "tests/fuzz/fuzz_consumers.h"
#include "tests/support/qt_printers.h"
#include "tests/support/qt_test_main.h"

// Defined in fuzz_entry.cpp, it hands each input to every registered consumer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace kelo {
namespace {

// The corpus root is fixed at build time through the KELO_FUZZ_CORPUS macro.
const QString kCorpus = QStringLiteral(KELO_FUZZ_CORPUS);

// An unreadable file reads as empty. It then runs as the empty input, and as a seed it fails to
// parse.
QByteArray contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Walks every file below the corpus root, subfolders included, and counts them so that an empty or
// misplaced corpus fails.
TEST(FuzzCorpus, EveryInputRunsThroughEveryConsumer) {
  ASSERT_FALSE(fuzz::consumers().empty());
  int inputs = 0;
  QDirIterator it(kCorpus, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QByteArray data = contents(it.next());
    SCOPED_TRACE(it.filePath().toStdString());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size()));
    ++inputs;
  }
  EXPECT_GT(inputs, 0) << "no corpus under " << kCorpus.toStdString();
}

// Seeds are named control/<type>.json. Each record type's seed must parse, carry that type and be
// accepted by its own reader.
TEST(FuzzCorpus, EachMessageTypeHasASeedItsReaderAccepts) {
  const QString seeds = kCorpus + QStringLiteral("/control/");
  for (const auto& [type, rewrite] : test::controlRewrites()) {
    const auto message = control::parse(QString::fromUtf8(contents(seeds + QString::fromStdString(type) + ".json")));
    ASSERT_TRUE(message) << "no seed for " << type;
    EXPECT_EQ(control::typeOf(*message), QString::fromStdString(type));
    EXPECT_TRUE(rewrite(*message)) << type;
  }
  // Input messages have no record reader in controlRewrites. Their seeds only need to parse and be
  // classed as input types by InputMsg.
  for (const char* type : {"mm", "md", "mu", "wh", "kd", "ku", "tx"}) {
    const auto message = control::parse(QString::fromUtf8(contents(seeds + type + ".json")));
    ASSERT_TRUE(message) << "no seed for " << type;
    EXPECT_TRUE(InputMsg::isInputType(control::typeOf(*message))) << type;
  }
}

}  // namespace
}  // namespace kelo

KELO_QT_TEST_MAIN()
