#include "app/core/lan/lan_discovery.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QStringDecoder>
#include <QTimer>
#include <QUdpSocket>

#include "base/json.h"

namespace kelo {

Q_LOGGING_CATEGORY(lcLan, "kelo.core.lan")

namespace {

// Strict: a single invalid or overlong sequence, or an encoded surrogate, fails.
bool isValidUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(bytes);
  Q_UNUSED(text);
  return !decoder.hasError();
}

// Stops a timer at once but deletes it later: it may be the very timer whose
// tick is running (a listener of changed() may dispose the discovery).
void discard(QTimer*& timer) {
  if (!timer) return;
  timer->stop();
  timer->deleteLater();
  timer = nullptr;
}

}  // namespace

LanDiscovery::LanDiscovery(QObject* parent) : LanDiscovery(Options{}, parent) {}

LanDiscovery::LanDiscovery(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {}

LanDiscovery::~LanDiscovery() { dispose(); }

QDateTime LanDiscovery::now() const { return options_.now ? options_.now() : QDateTime::currentDateTime(); }

QCoro::Task<> LanDiscovery::startListening() {
  // Binding is synchronous with Qt; the operation keeps its asynchronous shape
  // for callers that await it.
  listen();
  co_return;
}

void LanDiscovery::listen() {
  if (socket_ || disposed_) return;
  auto* socket = new QUdpSocket(this);
  // Qt turns SO_BROADCAST on for every UDP socket it creates and fails the bind
  // when it cannot, so a bound socket is always allowed to broadcast.
  if (!socket->bind(QHostAddress::AnyIPv4, kPort, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
    qCDebug(lcLan).noquote() << QStringLiteral("LAN keşfi başlatılamadı: ") + socket->errorString();
    delete socket;  // stays absent, so the next announce tick tries again
    return;
  }
  socket_ = socket;
  QObject::connect(socket_, &QUdpSocket::readyRead, this, &LanDiscovery::readDatagrams);
  pruneTimer_ = new QTimer(this);
  pruneTimer_->setInterval(kPruneIntervalMs);
  QObject::connect(pruneTimer_, &QTimer::timeout, this, &LanDiscovery::pruneNow);
  pruneTimer_->start();
}

void LanDiscovery::announce(std::function<QString()> idGetter, QString name) {
  if (disposed_) return;
  discard(announceTimer_);
  idGetter_ = std::move(idGetter);
  name_ = std::move(name);
  announceTimer_ = new QTimer(this);
  announceTimer_->setInterval(kAnnounceIntervalMs);
  QObject::connect(announceTimer_, &QTimer::timeout, this, &LanDiscovery::announceNow);
  announceTimer_->start();
}

void LanDiscovery::announceNow() {
  if (disposed_ || !idGetter_) return;
  const QString id = idGetter_();
  if (id.isEmpty()) return;
  listen();
  if (!socket_) return;
  Json datagram = Json::object();
  datagram["app"] = "kelo";
  datagram["id"] = sstr(id);
  datagram["name"] = sstr(name_);
  // A failed send is not retried: the next tick sends again.
  socket_->writeDatagram(QByteArray::fromStdString(toJsonText(datagram)), QHostAddress::Broadcast, kPort);
}

void LanDiscovery::pruneNow() {
  if (disposed_) return;
  const QDateTime current = now();
  const auto before = order_.size();
  order_.removeIf([&](const QString& id) {
    // A peer heard exactly kPeerMaxAgeMs ago is still kept.
    if (peers_.value(id).lastSeen.msecsTo(current) <= kPeerMaxAgeMs) return false;
    peers_.remove(id);
    return true;
  });
  if (order_.size() != before) Q_EMIT changed();
}

void LanDiscovery::readDatagrams() {
  // Read everything that is pending: a datagram left in the queue would wait for
  // the next one to arrive before it is seen.
  while (socket_ && socket_->hasPendingDatagrams()) {
    const QNetworkDatagram datagram = socket_->receiveDatagram();
    if (!datagram.isValid()) return;
    accept(datagram.data());
  }
}

void LanDiscovery::accept(const QByteArray& bytes) {
  // Anything that is not a well-formed announcement of this application is
  // dropped without a trace; the network may carry anything on this port.
  if (!isValidUtf8(bytes)) return;
  const auto parsed = parseJson(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  if (!parsed || !parsed->is_object()) return;
  const Json& message = *parsed;
  const auto app = message.find("app");
  if (app == message.end() || !app->is_string() || app->get_ref<const std::string&>() != "kelo") return;
  const auto idField = message.find("id");
  if (idField == message.end() || !idField->is_string()) return;
  const QString id = qstr(idField->get<std::string>());
  QString name = id;
  if (const auto nameField = message.find("name"); nameField != message.end() && !nameField->is_null()) {
    if (!nameField->is_string()) return;
    name = qstr(nameField->get<std::string>());
  }
  const bool isNew = !peers_.contains(id);
  peers_.insert(id, LanPeer{id, name, now()});
  if (isNew) {
    order_.append(id);
    Q_EMIT changed();
  }
}

QList<LanPeer> LanDiscovery::peers() const {
  QList<LanPeer> list;
  list.reserve(order_.size());
  for (const QString& id : order_) list.append(peers_.value(id));
  return list;
}

void LanDiscovery::dispose() {
  if (disposed_) return;
  disposed_ = true;
  discard(announceTimer_);
  discard(pruneTimer_);
  idGetter_ = nullptr;
  if (socket_) {
    // Closed now, deleted later: dispose() may run inside the socket's own readyRead.
    socket_->close();
    socket_->deleteLater();
    socket_ = nullptr;
  }
}

}  // namespace kelo
