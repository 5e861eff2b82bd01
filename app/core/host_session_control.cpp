// What the host session says and does on the control channel.
#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPointer>

#include "app/core/host_session.h"

namespace kelo {

Q_DECLARE_LOGGING_CATEGORY(lcHost)

namespace {
constexpr qsizetype kClipboardLimit = 524288;  // UTF-16 code units; longer texts are not synced

Json typed(const char* t) {
  Json m = Json::object();
  m["t"] = t;
  return m;
}
}  // namespace

Json HostSession::noticeMessage(const QString& text) {
  Json m = typed("notice");
  m["s"] = sstr(text);
  return m;
}

Json HostSession::sdpMessage(const rtc::SessionDescription& description) {
  Json m = typed("sdp");
  m["type"] = sstr(description.type);
  m["sdp"] = sstr(description.sdp);
  return m;
}

void HostSession::sendScreens() {
  Json list = Json::array();
  for (qsizetype i = 0; i < screens_.size(); ++i) {
    Json entry = Json::object();
    entry["i"] = i;
    entry["name"] = sstr(screens_[i].name);
    list.push_back(std::move(entry));
  }
  Json macs = Json::array();
  for (const QString& mac : macs_) macs.push_back(sstr(mac));
  Json m = typed("screens");
  m["cur"] = screenIndex_;
  m["list"] = std::move(list);
  m["q"] = sstr(quality_.name());
  m["os"] = "macos";
  m["macs"] = std::move(macs);
  m["auto"] = autostart_;
  m["priv"] = privacy_;
  m["elev"] = elevatedSession_;
  m["locked"] = locked_;
  sendCtl(m);
}

QCoro::Task<> HostSession::setPrivacy(bool on) {
  QPointer<HostSession> self(this);
  const bool ok = co_await deps_.input->privacy(on);
  if (!self) co_return;
  privacy_ = on && ok;
  Json m = typed("privacyState");
  m["on"] = privacy_;
  m["ok"] = ok;
  sendCtl(m);
  Q_EMIT changed();
}

void HostSession::startClipboardSync() {
  clipboardTimer_.stop();
  clipboardTimer_.start();
}

void HostSession::clipboardTick() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  if (!data || !data->hasText()) return;
  const QString text = data->text();
  if (lastClipboard_ && *lastClipboard_ == text) return;
  // The first text after the start is only the baseline: it was there before the session.
  const std::optional<QString> former = std::exchange(lastClipboard_, text);
  if (!former || text.size() >= kClipboardLimit) return;
  Json m = typed("clip");
  m["s"] = sstr(text);
  sendCtl(m);
}

}  // namespace kelo
