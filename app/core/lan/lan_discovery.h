#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/core/lan/lan_peer.h"

class QTimer;
class QUdpSocket;

namespace kelo {

// Finds other running copies on the local network without the signalling server.
// Every copy broadcasts a small datagram {"app":"kelo","id","name"} to UDP port
// 47890 every 2 s and listens on the same port; the table of peers heard within
// the last 8 s is what the home page offers as one-tap connection targets.
// changed() fires only when the table gains or loses a peer, never for a refresh
// or a new name of a known one. A copy hears its own broadcasts like any other
// and so lists itself under its own ID; the home page leaves that entry out.
//
// The socket is bound on first use (startListening(), or the first announce tick
// that has an ID) and retried on every tick while binding fails. The announce and
// prune timers are child objects of the discovery and exist only while running.
// After dispose() nothing is sent or received and changed() no longer fires.
class LanDiscovery : public QObject {
  Q_OBJECT
 public:
  static constexpr quint16 kPort = 47890;
  static constexpr int kAnnounceIntervalMs = 2000;
  static constexpr int kPruneIntervalMs = 3000;
  // A peer silent for longer than this is dropped at the next prune step.
  static constexpr qint64 kPeerMaxAgeMs = 8000;

  struct Options {
    std::function<QDateTime()> now;  // local clock; empty: the system clock
  };

  explicit LanDiscovery(QObject* parent = nullptr);
  explicit LanDiscovery(Options options, QObject* parent = nullptr);
  ~LanDiscovery() override;
  LanDiscovery(const LanDiscovery&) = delete;
  LanDiscovery& operator=(const LanDiscovery&) = delete;

  // Binds the discovery socket and starts pruning, once; does nothing while a
  // socket exists or after dispose(). Failures go to the debug log only.
  QCoro::Task<> startListening();
  // (Re)starts announcing: every 2 s, the first time 2 s from now, asks idGetter
  // for the current device ID and, when it has one, broadcasts it with name.
  // Replaces the timer of an earlier call.
  void announce(std::function<QString()> idGetter, QString name);
  // Stops both timers and closes the socket for good.
  void dispose();

  // The peers heard recently, in the order in which each ID was first entered.
  QList<LanPeer> peers() const;
  bool isListening() const { return socket_ != nullptr; }
  bool isDisposed() const { return disposed_; }

  // Run one announce tick or one prune step now, exactly as the timers would.
  void announceNow();
  void pruneNow();

 Q_SIGNALS:
  void changed();

 private:
  void listen();
  void readDatagrams();
  void accept(const QByteArray& datagram);
  QDateTime now() const;

  Options options_;
  QHash<QString, LanPeer> peers_;
  QList<QString> order_;
  QUdpSocket* socket_ = nullptr;
  QTimer* announceTimer_ = nullptr;
  QTimer* pruneTimer_ = nullptr;
  std::function<QString()> idGetter_;
  QString name_;
  bool disposed_ = false;
};

}  // namespace kelo
