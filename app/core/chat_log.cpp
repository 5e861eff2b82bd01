/*
 * Keeps the message list, the unread count and the total added in step for one chat, and emits
 * changed() after every add, clear and effective markRead.
 */
#include "app/core/chat_log.h"

#include <algorithm>

namespace kelo {

ChatMsg::ChatMsg(QString text, bool mine)
    : text_(std::move(text)), mine_(mine), time_(QDateTime::currentDateTime()) {}

ChatLog::ChatLog(QObject* parent) : QObject(parent) {}

void ChatLog::add(ChatMsg msg) {
  if (!msg.mine() && !panelOpen_) ++unread_;
  messages_.append(std::move(msg));
  ++added_;
  if (messages_.size() > kMaxMessages) messages_.remove(0, messages_.size() - kMaxMessages);
  // Trimming can leave more unread than messages: with 500 kept and all unread, a new peer message
  // makes unread 501, the trim keeps 500 messages, so unread falls back to 500.
  unread_ = int(std::min<qsizetype>(unread_, messages_.size()));
  Q_EMIT changed();
}

void ChatLog::markRead() {
  if (unread_ == 0) return;
  unread_ = 0;
  Q_EMIT changed();
}

void ChatLog::clear() {
  Q_EMIT clearing();
  messages_.clear();
  added_ = 0;
  unread_ = 0;
  Q_EMIT changed();
}

}  // namespace kelo
