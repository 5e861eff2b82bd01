/*
 * Checks the exact Turkish text that fileFailureText and receiveFailureText build from a file name
 * and a failure kind. Each test walks a table pairing a failure kind with its expected text, so
 * any change of wording for a listed kind fails here.
 */
#include "app/ui/file_failure_text.h"

#include <gtest/gtest.h>

#include "tests/support/qt_printers.h"

namespace kelo {
namespace {

// Every failure has its words, and these are the words the user reads.
TEST(FileFailureText, ASentFileThatDidNotArrive) {
  // The first four kinds share one bare sentence. notSaved and stalled add a reason after a colon,
  // and notConfirmed uses a sentence of its own.
  const struct {
    FileFailure failure;
    const char* text;
  } cases[] = {
      {FileFailure::notSent, "\"rapor.pdf\" gönderilemedi"},
      {FileFailure::channelClosed, "\"rapor.pdf\" gönderilemedi"},
      {FileFailure::unreadable, "\"rapor.pdf\" gönderilemedi"},
      {FileFailure::sizeChanged, "\"rapor.pdf\" gönderilemedi"},
      {FileFailure::notSaved, "\"rapor.pdf\" gönderilemedi: Karşı taraf dosyayı kaydedemedi"},
      {FileFailure::stalled, "\"rapor.pdf\" gönderilemedi: Karşı taraf dosyayı almayı bıraktı"},
      {FileFailure::notConfirmed, "\"rapor.pdf\" için karşı taraftan onay gelmedi"},
  };
  for (const auto& c : cases) {
    // The trace prints the enum's underlying number, so a failing row is identified by its value.
    SCOPED_TRACE(int(c.failure));
    EXPECT_EQ(fileFailureText(QStringLiteral("rapor.pdf"), c.failure), QString::fromUtf8(c.text));
  }
}

// The two tooMany kinds leave the file name out of the text; the name passed in does not appear in
// their expected strings.
TEST(FileFailureText, AReceivedFileThatWasNotKept) {
  const struct {
    ReceiveFailure failure;
    const char* text;
  } cases[] = {
      {ReceiveFailure::notSaved, "\"liste.csv\" kaydedilemedi"},
      {ReceiveFailure::incomplete, "\"liste.csv\" eksik geldi; kaydedilmedi"},
      {ReceiveFailure::tooManyWaiting, "Karşı taraf aynı anda çok fazla dosya gönderdi; fazlası kaydedilmedi"},
      {ReceiveFailure::tooManyPerMinute, "Karşı taraf bir dakikada çok fazla dosya gönderdi; fazlası kaydedilmedi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.failure));
    EXPECT_EQ(receiveFailureText(QStringLiteral("liste.csv"), c.failure), QString::fromUtf8(c.text));
  }
}

}  // namespace
}  // namespace kelo
