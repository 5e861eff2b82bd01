#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <QList>
#include <QString>
#include <QStringList>

#include "base/json.h"
#include "app/core/protocol/screen_info.h"

namespace kelo {

// The messages of a peer session's "ctl" and "mv" data channels, as typed
// records with their readers and writers; host and viewer share them.
//
// One message is one JSON object sent as one UTF-8 text message; its "t" names
// the type and writers put "t" first, the other keys in their documented order.
// Integers are written as JSON integers and reals as JSON reals (5.0 stays 5.0).
//
// A reader takes a parsed message and returns nullopt when the message must be
// dropped: a required key is missing, or a key holds another JSON type than the
// one it is read as. JSON null counts as absent. A key read as a number accepts
// any JSON number; an integer is truncated towards zero and saturates at the
// limits of its C++ type. A key read as a flag counts only when it is exactly
// true. Readers ignore keys they do not read and never throw; they do not check
// "t" (the receiver dispatches on typeOf()).
//
// The input messages ("mm", "md", "mu", "wh", "kd", "ku", "tx") have no record
// here: InputMsg builds them, and the host hands them to its injector unchanged,
// with any further keys they hold.
namespace control {

// The most levels of objects and arrays a message may hold, itself counted;
// parse() refuses a deeper one. Real messages are three levels deep at most; copying or writing a JSON value
// recurses once per level, so a message nested thousands deep would overflow
// the stack of whoever passes it on.
inline constexpr int kMaxDepth = 32;

// A received text message: the JSON object it holds, or nullopt when it is not
// valid JSON, not an object, or nested deeper than kMaxDepth.
std::optional<Json> parse(std::string_view utf8);
std::optional<Json> parse(const QString& text);

// The text message that carries a message.
QString encode(const Json& message);

// The "t" of a message, or an empty text when it has none or it is not a string.
QString typeOf(const Json& message);

// v → h "draw": points added to one stroke of the viewer's drawing. The host
// rebuilds the message from this record before it reaches the overlay, so
// nothing else of the viewer's message passes on.
struct Draw {
  static constexpr const char* kType = "draw";
  static constexpr int kDefaultColor = 0xFF3B30;
  static constexpr double kWidth = 5.0;

  int id = 0;           // stroke number, counting from 1
  QList<double> points;   // "pts": x0, y0, x1, y1, … as fractions 0..1 of the shown frame; read clamped to 0..1
  int color = kDefaultColor;  // "c": colour as 0xRRGGBB
  double w = kWidth;
  bool end = false;     // the stroke's last message

  Json toJson() const;
  static std::optional<Draw> read(const Json& msg);
  bool operator==(const Draw&) const = default;
};

// v → h "drawClear": remove the drawing.
struct DrawClear {
  static constexpr const char* kType = "drawClear";
  Json toJson() const;
  static std::optional<DrawClear> read(const Json& msg);
  bool operator==(const DrawClear&) const = default;
};

// v → h "privacy": switch privacy mode on the host.
struct Privacy {
  static constexpr const char* kType = "privacy";
  bool on = false;
  Json toJson() const;
  static std::optional<Privacy> read(const Json& msg);
  bool operator==(const Privacy&) const = default;
};

// v → h "restart": restart the host computer.
struct Restart {
  static constexpr const char* kType = "restart";
  Json toJson() const;
  static std::optional<Restart> read(const Json& msg);
  bool operator==(const Restart&) const = default;
};

// v → h "scr": show another display; "i" is required.
struct SelectScreen {
  static constexpr const char* kType = "scr";
  int index = 0;  // "i": index into the host's "screens" list
  Json toJson() const;
  static std::optional<SelectScreen> read(const Json& msg);
  bool operator==(const SelectScreen&) const = default;
};

// v → h "q": the quality preset by name.
struct Quality {
  static constexpr const char* kType = "q";
  QString mode;  // "m": a QualityMode name; empty when absent (the preset lookup maps it, like any unknown name, to speed)
  Json toJson() const;
  static std::optional<Quality> read(const Json& msg);
  bool operator==(const Quality&) const = default;
};

// v → h "mic": the viewer's own microphone state.
struct Mic {
  static constexpr const char* kType = "mic";
  bool on = false;
  Json toJson() const;
  static std::optional<Mic> read(const Json& msg);
  bool operator==(const Mic&) const = default;
};

// v → h "ping", answered by "pong" with the same "ts".
struct Ping {
  static constexpr const char* kType = "ping";
  Json ts;  // any JSON value; null when absent
  Json toJson() const;
  static std::optional<Ping> read(const Json& msg);
  bool operator==(const Ping&) const = default;
};

// h → v "pong": the answer to "ping".
struct Pong {
  static constexpr const char* kType = "pong";
  Json ts;  // the "ping"'s "ts", unchanged
  Json toJson() const;
  static std::optional<Pong> read(const Json& msg);
  bool operator==(const Pong&) const = default;
};

// The host names itself so in "screens".
inline constexpr const char* kHostOs = "macos";

// h → v "screens": the host's displays and session flags. "list" and each
// entry's "i" are required; an entry without "name" is called "Ekran".
struct Screens {
  static constexpr const char* kType = "screens";
  int current = 0;          // "cur": index of the shown display
  QList<ScreenInfo> list;   // "list": [{"i","name"}]
  QString quality;          // "q": the host's QualityMode name
  QString os;
  QStringList macs;         // read: an element that is not text becomes its JSON text
  bool autostart = false;   // "auto"
  bool privacy = false;     // "priv"
  bool elevated = false;    // "elev"
  bool locked = false;      // the session began on a locked screen and video has not started

  Json toJson() const;
  static std::optional<Screens> read(const Json& msg);
  bool operator==(const Screens&) const = default;
};

// h → v "privacyState": the outcome of a privacy switch.
struct PrivacyState {
  static constexpr const char* kType = "privacyState";
  bool on = false;
  bool ok = true;  // read: a failure only when "ok" is exactly false
  Json toJson() const;
  static std::optional<PrivacyState> read(const Json& msg);
  bool operator==(const PrivacyState&) const = default;
};

// h → v "restarting": the host is about to restart.
struct Restarting {
  static constexpr const char* kType = "restarting";
  bool autostart = false;  // "auto": the host starts at login
  Json toJson() const;
  static std::optional<Restarting> read(const Json& msg);
  bool operator==(const Restarting&) const = default;
};

// h → v "notice": a text for the viewer's user.
struct Notice {
  static constexpr const char* kType = "notice";
  QString s;

  // The host's texts: an operation only an elevated session may use was refused;
  // the computer could not be restarted; video could not start after an unlock.
  static QString elevatedOnly();
  static QString restartFailed();
  static QString unlockCaptureFailed(const QString& error);

  Json toJson() const;
  static std::optional<Notice> read(const Json& msg);
  bool operator==(const Notice&) const = default;
};

// Both directions, "clip": the sender's clipboard text. A text that one
// message of the channel carries is one message, {"t":"clip","s":text}. A
// longer one goes as several "clip" messages in a row, each but the last with
// "more": true, which the receiver joins (ClipJoiner): the channel's messages
// are 64 KiB at most, and a clipboard text may be megabytes.
struct Clip {
  static constexpr const char* kType = "clip";
  // The periodic clipboard sync sends only texts shorter than this (UTF-16 code units).
  static constexpr qsizetype kSyncLimit = 524288;
  // The longest text sent or joined from parts (UTF-16 code units), so that a
  // peer cannot make the receiver hold without bound.
  static constexpr qsizetype kJoinLimit = 4 * 1024 * 1024;
  QString text;       // "s"
  bool more = false;  // "more": a part; the text goes on in the next "clip"
  Json toJson() const;
  static std::optional<Clip> read(const Json& msg);
  bool operator==(const Clip&) const = default;

  // The messages that carry `text`, in order: one when it fits one message of
  // the channel, else its parts. None when it is longer than kJoinLimit.
  static std::vector<Json> messagesFor(const QString& text);
};

// Joins a clipboard text that came in parts.
class ClipJoiner {
 public:
  // The whole text once its last part is in (a text in one message at once);
  // nullopt while parts are still to come, and for a text that grew beyond
  // Clip::kJoinLimit, which is dropped whole.
  std::optional<QString> add(const Clip& clip);
  void reset();

 private:
  QString parts_;
  bool tooLong_ = false;
};

// Both directions, "chat": one chat line. Writers send the trimmed text.
struct Chat {
  static constexpr const char* kType = "chat";
  // Longest received line a chat log keeps, in UTF-16 code units.
  static constexpr qsizetype kLogLimit = 4000;
  QString s;  // read: trimmed of white space at both ends, never empty

  // The line as the receiver's chat log keeps it: its first kLogLimit UTF-16
  // code units, one less where the cut would split a surrogate pair.
  QString logText() const;
  // The line as its writer sends and logs it: trimmed, then cut to what the
  // receiver's log keeps, so that both logs show the same text. Empty: send nothing.
  static QString outgoing(const QString& typed);

  Json toJson() const;
  // nullopt also when the trimmed text is empty: such a line is ignored.
  static std::optional<Chat> read(const Json& msg);
  bool operator==(const Chat&) const = default;
};

// Both directions, "sdp": renegotiation; "type" and "sdp" are required.
struct Sdp {
  static constexpr const char* kType = "sdp";
  QString type;  // "offer" or "answer"
  QString sdp;
  Json toJson() const;
  static std::optional<Sdp> read(const Json& msg);
  bool operator==(const Sdp&) const = default;
};

// Both directions, "fs": a file's bytes follow on the "file" channel. Read
// leniently, as receivers always have: a name that is not text is "dosya",
// a size that is not a number or is below 0 is 0 (unknown).
struct FileStart {
  static constexpr const char* kType = "fs";
  QString name;     // read: "dosya" when absent
  qint64 size = 0;  // announced size in bytes; 0 is unknown
  Json toJson() const;
  static std::optional<FileStart> read(const Json& msg);
  bool operator==(const FileStart&) const = default;
};

// Both directions, "fe": the sender is done with the file. "sent", written by
// this version and ignored by older ones, counts the bytes that went out on
// "file" for it: fewer than announced when the send broke off, so that the
// receiver knows where the file ends in the stream.
struct FileEnd {
  static constexpr const char* kType = "fe";
  std::optional<qint64> sent;  // read: absent when missing or not a number
  Json toJson() const;
  static std::optional<FileEnd> read(const Json& msg);
  bool operator==(const FileEnd&) const = default;
};

// Both directions, "fok": the receiver is done with the file. "err", written
// by this version and ignored by older ones, says the file could not be saved
// (then "got" is 0, which an older sender reads as a short file); its text is
// the receiver's technical reason, for the log. Read leniently: a key of the
// wrong type counts as absent.
struct FileOk {
  static constexpr const char* kType = "fok";
  QString name;
  std::optional<qint64> got;  // bytes received; written as 0 when unknown
  qint64 size = 0;            // the announced size
  std::optional<QString> err = std::nullopt;
  // Which "fs" of the session this answers (1 for the first), written by this
  // version and ignored by older ones, so that an answer is never taken for
  // another file of the same name. Read: absent unless a whole number >= 1.
  std::optional<qint64> n = std::nullopt;
  Json toJson() const;
  static std::optional<FileOk> read(const Json& msg);
  bool operator==(const FileOk&) const = default;
};

// Both directions, "fw": the receiver has written "got" bytes of the file
// "name" to its disk. Written by this version while a file arrives: once when
// the file starts (got 0), then every few written megabytes. A sender that
// has heard one for the file it sends stays a bounded amount ahead of it, so
// that a slow disk slows the sender instead of filling the receiver's memory
// or holding its window. Older versions neither send nor read it.
struct FileWritten {
  static constexpr const char* kType = "fw";
  QString name;
  qint64 got = 0;
  std::optional<qint64> n = std::nullopt;  // as in FileOk
  Json toJson() const;
  // Nothing when "name" is not a text or "got" not a number of at least 0.
  static std::optional<FileWritten> read(const Json& msg);
  bool operator==(const FileWritten&) const = default;
};

// Both directions, "fx": the sender gave up on the file after "sent" bytes
// of it went out on "file" (its source could not be read, or changed after it
// was picked, or the receiver stopped answering). The receiver ends the file
// there in the stream and does not keep it. Written by this version instead
// of a short "fe"; older versions ignore it and never take the part for the
// whole file.
struct FileFailed {
  static constexpr const char* kType = "fx";
  std::optional<qint64> sent;  // read: absent when missing or not a number; at least 0
  Json toJson() const;
  static std::optional<FileFailed> read(const Json& msg);
  bool operator==(const FileFailed&) const = default;
};

}  // namespace control
}  // namespace kelo
