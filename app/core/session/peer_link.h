#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/core/session/chat_log.h"
#include "app/core/protocol/control_messages.h"
#include "app/core/files/file_transfer.h"
#include "app/core/session/session_clipboard.h"
#include "app/core/clock/session_clock.h"
#include "app/core/session/session_microphone.h"
#include "base/json.h"
#include "rtc/capture_sources.h"
#include "rtc/data_channel.h"
#include "rtc/peer_connection.h"

namespace kelo {

// What travels between the two ends of one peer session, whichever end this
// is: the "ctl", "mv" and "file" data channels, a table from control message
// type to handler, chat, the clipboard sync with its echo filter, the file
// transfer, renegotiation and the own microphone. It knows neither session:
// HostSession and ViewerSession hand it their channels and connection, and
// register the handlers of their role; signalling, their state and their
// policy stay with them.
//
// Built in: "chat" (into chat(), then chatReceived()), "clip" (into the
// clipboard, which becomes the sync's baseline), "sdp" (renegotiation:
// an offer is answered on "ctl") and "fs"/"fe"/"fok" (the file transfer). A
// role may replace any entry. Each control message is handled as it arrives;
// handlers that wait may interleave.
//
// The link lives as long as its peer session: the host makes one per
// accepted viewer, a ViewerSession one for its whole life.
class PeerLink : public QObject {
  Q_OBJECT
 public:
  // A handler of one control message. It is kept in the table for the life of
  // the link: write it as a plain lambda that returns a member coroutine's task
  // (a coroutine lambda's captures would not outlive the table entry).
  using Handler = std::function<QCoro::Task<>(Json)>;

  struct Options {
    std::shared_ptr<SessionClock> clock;
    std::shared_ptr<SessionClipboard> clipboard;
    rtc::CaptureSources* capture = nullptr;  // the microphone; not owned
    FileTransfer::Options files;
    std::chrono::milliseconds clipboardPoll{700};
  };

  explicit PeerLink(Options options, QObject* parent = nullptr);
  ~PeerLink() override;
  PeerLink(const PeerLink&) = delete;
  PeerLink& operator=(const PeerLink&) = delete;

  // --- the table ---
  void on(const QString& type, Handler handler);
  // A handler of one control record: called only with a message its reader
  // accepts. F takes the record and returns nothing or a QCoro::Task<>.
  template <typename Record, typename F>
  void on(F handler);
  // Messages whose type the gate refuses are dropped before the table (the
  // host's file-only session handles only a few). None: every type passes.
  void setGate(std::function<bool(const QString& type)> gate) { gate_ = std::move(gate); }
  // Every text message of "mv", parsed; none: "mv" is only sent on.
  void onMove(std::function<void(Json)> handler) { moveHandler_ = std::move(handler); }
  // One text message of "ctl": parsed, gated and handed to its handler.
  void dispatch(const QString& text);

  // --- channels and connection ---
  // Takes one of the session's data channels by its label ("mv", "ctl",
  // "file"); others are ignored. Each channel's handlers first check that it
  // is still the link's.
  void attach(std::shared_ptr<rtc::DataChannel> channel);
  // Lets go of the channels (the file transfer keeps its own until it is closed).
  void dropChannels();
  // The session ended: from now on nothing that arrives on its channels is
  // handled, for good (the clipboard sync stops, a clipboard text half
  // received is forgotten), while what the session still says on its way out
  // is sent.
  void stopServing();
  bool serving() const { return serving_; }
  // The connection renegotiation and the microphone use; null between sessions.
  void setConnection(rtc::PeerConnection* connection) { connection_ = connection; }
  rtc::PeerConnection* connection() const { return connection_.data(); }
  bool hasControl() const { return ctl_ != nullptr; }
  // "ctl" and "file" are both open: a file can be announced and sent.
  bool fileChannelsOpen() const;

  // Sends on "ctl" (or "mv"); false when that channel is not open or refused the message.
  bool send(const Json& message);
  bool sendMove(const Json& message);

  // --- chat ---
  ChatLog& chat() { return *chat_; }
  // A chat line of the own user, trimmed; nothing when empty or without "ctl".
  void sendChat(const QString& text);

  // --- clipboard ---
  // Polls the clipboard and sends each new text below the sync limit; the
  // first reading after the start is only the baseline.
  void startClipboardSync();
  // Stops the polls and forgets the baseline.
  void stopClipboardSync();
  // Sends the clipboard's text at once, in parts when one message does not
  // carry it: nothing (no text, or "ctl" not open), sent, or too large to go.
  enum class Push { nothing, sent, tooLarge };
  Push pushClipboard();

  // --- files ---
  // The file transfer, made on first use.
  FileTransfer& files();
  FileTransfer* filesIfMade() const { return files_.data(); }

  // --- microphone ---
  // Switches the own microphone (the first time: capture and renegotiate on
  // "ctl"). `gone` adds the role's own reasons to give up meanwhile.
  QCoro::Task<SessionMicrophone::Toggle> toggleMic(std::function<bool()> gone);
  SessionMicrophone& microphone() { return mic_; }
  const SessionMicrophone& microphone() const { return mic_; }

 Q_SIGNALS:
  // "ctl" is open (also when it was open when attached).
  void controlOpened();
  // "file" is open (also when it was open when attached).
  void fileOpened();
  // The file transfer changed.
  void changed();
  // A file the peer sent arrived whole (delivered on a later turn).
  void fileReceived(const kelo::FileProgress& file);
  // The whole text of a chat line from the peer, after it went into chat().
  void chatReceived(const QString& text);

 private:
  static QCoro::Task<> nothing() { co_return; }
  QCoro::Task<> onChat(Json message);
  QCoro::Task<> onClip(Json message);
  QCoro::Task<> onSdp(Json message);
  QCoro::Task<> onFileMessage(Json message);
  void clipboardTick();
  // The text in as many "clip" messages as it takes; false when it did not all go.
  bool sendClip(const QString& text);

  Options options_;
  QHash<QString, Handler> table_;
  std::function<bool(const QString&)> gate_;
  std::function<void(Json)> moveHandler_;
  std::shared_ptr<rtc::DataChannel> ctl_;
  std::shared_ptr<rtc::DataChannel> mv_;
  std::shared_ptr<rtc::DataChannel> file_;
  QPointer<rtc::PeerConnection> connection_;
  ChatLog* chat_;
  QPointer<FileTransfer> files_;
  std::unique_ptr<SessionTimer> clipboardTimer_;
  std::optional<QString> lastClipboard_;  // the echo filter: the text last sent or received
  control::ClipJoiner clipIn_;            // a clipboard text of the peer that comes in parts
  bool serving_ = true;
  SessionMicrophone mic_;
};

template <typename Record, typename F>
void PeerLink::on(F handler) {
  on(QString::fromLatin1(Record::kType), [handler = std::move(handler)](Json message) -> QCoro::Task<> {
    std::optional<Record> record = Record::read(message);
    if (!record) return nothing();
    if constexpr (std::is_void_v<std::invoke_result_t<F&, Record>>) {
      handler(std::move(*record));
      return nothing();
    } else {
      return handler(std::move(*record));
    }
  });
}

}  // namespace kelo
