#include "tests/support/fake_capture_sources.h"

#include <QUuid>

#include "tests/support/fake_peer_connection.h"

namespace kelo::test {

namespace {
std::shared_ptr<rtc::MediaStream> streamWith(std::shared_ptr<rtc::MediaStreamTrack> track) {
  auto stream = std::make_shared<rtc::MediaStream>(QUuid::createUuid().toString(QUuid::WithoutBraces));
  stream->addTrack(std::move(track));
  return stream;
}
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
}  // namespace

QCoro::Task<QList<rtc::DesktopCapturerSource>> FakeCaptureSources::getDesktopSources(QStringList types) {
  if (!types.isEmpty() && !types.contains(QStringLiteral("screen"))) co_return {};
  // A copy by name: g++ 12 moves a member named in co_return.
  const QList<rtc::DesktopCapturerSource> list = sources;
  co_return list;
}

QString FakeCaptureSources::chosenDisplay(const QString& wanted) const {
  if (wanted.isEmpty()) return sources.isEmpty() ? QString() : sources.first().id;
  for (const auto& s : sources)
    if (s.id == wanted) return s.id;
  return QString();
}

QCoro::Task<std::shared_ptr<rtc::MediaStream>> FakeCaptureSources::getDisplayMedia(QVariantMap constraints) {
  displayRequests << constraints;
  if (failDisplay) {
    failDisplay = false;
    throw rtc::RtcError("the capture does not start");
  }
  const QString wanted = constraints.value(QStringLiteral("video")).toMap().value(QStringLiteral("deviceId")).toMap()
                             .value(QStringLiteral("exact")).toString();
  const QString id = chosenDisplay(wanted);
  if (id.isEmpty()) throw rtc::RtcError("no display " + wanted.toStdString());
  co_return streamWith(std::make_shared<FakeTrack>(QStringLiteral("video"), newId(),
                                                   QVariantMap{{QStringLiteral("deviceId"), id}}));
}

QCoro::Task<std::shared_ptr<rtc::MediaStream>> FakeCaptureSources::getUserMedia(QVariantMap constraints) {
  microphoneRequests << constraints;
  if (failMicrophone) {
    failMicrophone = false;
    throw rtc::RtcError("the capture does not start");
  }
  co_return streamWith(std::make_shared<FakeTrack>(QStringLiteral("audio"), newId()));
}

}  // namespace kelo::test
