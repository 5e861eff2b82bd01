#pragma once

#include <optional>
#include <stdexcept>
#include <variant>

#include <QString>

#include "base/json.h"
#include "rtc/types.h"

namespace kelo {

// The messages that travel through the signalling server, as typed records with
// their readers and writers. A reader returns nullopt when the message must be
// dropped (a required key is missing, or a key read as text or object holds
// another JSON type); the reason then goes to *error for the debug log. Readers
// apply the documented defaults and ignore keys they do not read.
namespace signal {

// The "t" of a message, or an empty text when it has none or it is not a string.
QString typeOf(const Json& message);

// A message as its record, or std::runtime_error with the reader's reason: a
// session's signalling chain logs that and goes on with the next message.
template <typename Record>
Record require(const Json& message) {
  QString error;
  std::optional<Record> record = Record::read(message, &error);
  if (!record) throw std::runtime_error(error.toStdString());
  return std::move(*record);
}

// Local message the client publishes when it gives up on the server.
inline constexpr const char* kSocketClosed = "socket_closed";

// h → s: "register" {"id","token","name"}; "id" and "token" are always present,
// null until the host has stored them.
struct Register {
  std::optional<QString> id;
  std::optional<QString> token;
  QString name;
  Json toJson() const;
};

// s → h: "registered" {"id","token"}; "token" only when present and not null.
struct Registered {
  QString id;
  std::optional<QString> token;
  static std::optional<Registered> read(const Json& m, QString* error = nullptr);
};

// v → s: "connect" {"id","name","auth":{"dev","pw"?,"mode":"file"?}}.
struct Connect {
  QString id;
  QString name;
  QString deviceKey;
  QString passwordProof;  // sent only when not empty
  bool fileOnly = false;  // "mode": "file"
  Json toJson() const;
};

// s → h: "request" {"sid","viewerName","auth":{"dev","pw","mode"}}.
struct Request {
  QString sid;
  QString viewerName;  // "Misafir" when absent or null
  QString deviceKey;   // empty when absent or null
  QString passwordProof;
  bool fileOnly = false;  // exactly when "mode" is the string "file"
  static std::optional<Request> read(const Json& m, QString* error = nullptr);
};

// s → v: "pending" {"sid","hostName"}.
struct Pending {
  QString sid;
  std::optional<QString> hostName;
  static std::optional<Pending> read(const Json& m, QString* error = nullptr);
};

// h → s: "accept" {"sid"}.
struct Accept {
  QString sid;
  Json toJson() const;
};

// h → s: "reject" {"sid","reason"?}; the reason is sent only as "locked".
struct Reject {
  QString sid;
  std::optional<QString> reason;
  Json toJson() const;
};

// The two shapes of "data" in "signal" are the WebRTC stack's own values: a
// description {"sdp","type"} and a candidate {"candidate","sdpMid","sdpMLineIndex"}
// (a candidate read from a message always has its text).
using SessionDescription = rtc::SessionDescription;
using IceCandidate = rtc::IceCandidate;
Json toJson(const SessionDescription& description);
Json toJson(const IceCandidate& candidate);

// h ↔ v through s: "signal" {"sid","data"}.
struct Signal {
  std::optional<QString> sid;
  // monostate: "data" is neither shape and the message is ignored.
  std::variant<std::monostate, SessionDescription, IceCandidate> data;

  static Json make(const QString& sid, const Json& data);
  static std::optional<Signal> read(const Json& m, QString* error = nullptr);
  const SessionDescription* description() const { return std::get_if<SessionDescription>(&data); }
  const IceCandidate* candidate() const { return std::get_if<IceCandidate>(&data); }
};

// s → v: "error" {"code"}; "code" may be any JSON value.
struct Error {
  Json code;
  // The code as text when it is a string, otherwise its JSON text.
  QString codeText() const;
  static std::optional<Error> read(const Json& m, QString* error = nullptr);
};

// s → h and s → v: "ended" {"sid","reason"?}.
struct Ended {
  std::optional<QString> sid;
  std::optional<QString> reason;
  static std::optional<Ended> read(const Json& m, QString* error = nullptr);
};

// h → s and v → s: "bye" {"sid"}.
struct Bye {
  QString sid;
  Json toJson() const;
};

}  // namespace signal
}  // namespace kelo
