// Every control-message reader over every message a peer might send.

#include <QByteArray>
#include <QString>

#include "app/core/protocol/control_messages.h"
#include "tests/fuzz/control_readers.h"
#include "tests/fuzz/fuzz_consumers.h"

namespace {

using namespace kelo;
using kelo::fuzz::check;

// Promises of particular readers beyond reading back what they wrote.
void checkRecord(const std::string& type, const Json& written) {
  if (type == control::Draw::kType) {
    for (const Json& p : written.at("pts")) check(p.get<double>() >= 0.0 && p.get<double>() <= 1.0, "draw point in 0..1");
  } else if (type == control::Chat::kType) {
    const auto chat = control::Chat::read(written);
    const QString logged = chat->logText();
    check(!chat->s.isEmpty() && chat->s == chat->s.trimmed(), "chat text trimmed and not empty");
    check(logged.size() <= control::Chat::kLogLimit && chat->s.startsWith(logged), "chat log text a prefix within the limit");
    check(!logged.back().isHighSurrogate(), "chat log text ends on a whole character");
  }
}

}  // namespace

KELO_FUZZ_CONSUMER(control_readers) {
  const auto message = control::parse(text);
  // Channels deliver text as QString: for valid UTF-8 both ways in agree.
  const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
  const QString decoded = QString::fromUtf8(bytes);
  if (decoded.toUtf8() == bytes)
    check(control::parse(decoded).has_value() == message.has_value(), "text and UTF-8 parse agree");
  if (!message) return;
  (void)control::typeOf(*message);
  // Messages are passed on as they came ("mv", input, "ping"'s "ts"): written
  // out, an accepted message must be accepted again.
  check(control::parse(control::encode(*message)).has_value(), "an accepted message written out parses again");
  for (const auto& [type, rewrite] : test::controlRewrites()) {
    const auto written = rewrite(*message);
    if (!written) continue;
    check(control::typeOf(*written) == QString::fromStdString(type), "a record writes its own type");
    const auto again = rewrite(*written);
    check(again && *again == *written, "a record reads back what its writer wrote");
    check(control::parse(control::encode(*written)).has_value(), "a written record parses");
    checkRecord(type, *written);
  }
}
