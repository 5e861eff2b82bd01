#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include <QByteArray>
#include <QList>
#include <qcoro/qcorotask.h>

#include "app/core/files/file_transfer.h"
#include "base/json.h"

// What the file-transfer tests send and expect: streams of blocks, and the
// control messages of a file as each version writes them.
namespace kelo::test::files {

inline FileTransfer::ByteStream blocksOf(QList<QByteArray> blocks) {
  for (QByteArray& block : blocks) co_yield block;
}

// The blocks, then the stream fails (a disk read, a stick pulled out).
inline FileTransfer::ByteStream failingAfter(QList<QByteArray> blocks) {
  for (QByteArray& block : blocks) co_yield block;
  throw std::runtime_error("disk read failed");
}

inline Json fs(const std::string& name, qint64 size) { return Json{{"t", "fs"}, {"name", name}, {"size", size}}; }
// "fe" as an older sender writes it, without a count.
inline const Json kFe = Json{{"t", "fe"}};
inline Json fe(qint64 sent) { return Json{{"t", "fe"}, {"sent", sent}}; }
// A sender that gave the file up after `sent` bytes.
inline Json fx(qint64 sent) { return Json{{"t", "fx"}, {"sent", sent}}; }
// n: which "fs" of the session it answers, as this version writes it; none as older ones do.
inline Json fok(const std::string& name, qint64 got, qint64 size, std::optional<qint64> n = std::nullopt) {
  Json m{{"t", "fok"}, {"name", name}, {"got", got}, {"size", size}};
  if (n) m["n"] = *n;
  return m;
}
inline Json fw(const std::string& name, Json got, std::optional<qint64> n = std::nullopt) {
  Json m{{"t", "fw"}, {"name", name}, {"got", std::move(got)}};
  if (n) m["n"] = *n;
  return m;
}
inline bool isFailure(const Json& m) { return m.value("t", "") == "fok" && m.contains("err"); }

// Awaits task and keeps its result, for a send started without awaiting it.
template <typename T>
QCoro::Task<> keep(QCoro::Task<T> task, std::optional<T>& result) {
  result = co_await std::move(task);
}

}  // namespace kelo::test::files
