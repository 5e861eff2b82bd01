#include "app/core/chat_log.h"

namespace kelo {

ChatMsg::ChatMsg(QString text, bool mine)
    : text_(std::move(text)), mine_(mine), time_(QDateTime::currentDateTime()) {}

ChatLog::ChatLog(QObject* parent) : QObject(parent) {}

void ChatLog::add(ChatMsg msg) {
  if (!msg.mine() && !panelOpen_) ++unread_;
  messages_.append(std::move(msg));
  Q_EMIT changed();
}

void ChatLog::markRead() {
  if (unread_ == 0) return;
  unread_ = 0;
  Q_EMIT changed();
}

void ChatLog::clear() {
  messages_.clear();
  unread_ = 0;
  Q_EMIT changed();
}

}  // namespace kelo
