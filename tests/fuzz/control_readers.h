#pragma once

#include <map>
#include <optional>
#include <string>

#include "app/core/protocol/control_messages.h"

namespace kelo::test {

// Reads a message with one record's reader and writes the record back out:
// the message as its receiver understood it, or nullopt when it is dropped.
using ControlRewrite = std::optional<Json> (*)(const Json&);

template <typename T>
std::optional<Json> rewrite(const Json& message) {
  const auto record = T::read(message);
  if (!record) return std::nullopt;
  return record->toJson();
}

// Every control-message record by its "t".
inline const std::map<std::string, ControlRewrite>& controlRewrites() {
  using namespace control;
  static const std::map<std::string, ControlRewrite> all{
      {Draw::kType, rewrite<Draw>},
      {DrawClear::kType, rewrite<DrawClear>},
      {Privacy::kType, rewrite<Privacy>},
      {Restart::kType, rewrite<Restart>},
      {SelectScreen::kType, rewrite<SelectScreen>},
      {Quality::kType, rewrite<Quality>},
      {Mic::kType, rewrite<Mic>},
      {Ping::kType, rewrite<Ping>},
      {Pong::kType, rewrite<Pong>},
      {Screens::kType, rewrite<Screens>},
      {PrivacyState::kType, rewrite<PrivacyState>},
      {Restarting::kType, rewrite<Restarting>},
      {Notice::kType, rewrite<Notice>},
      {Clip::kType, rewrite<Clip>},
      {Chat::kType, rewrite<Chat>},
      {Sdp::kType, rewrite<Sdp>},
      {FileStart::kType, rewrite<FileStart>},
      {FileEnd::kType, rewrite<FileEnd>},
      {FileFailed::kType, rewrite<FileFailed>},
      {FileOk::kType, rewrite<FileOk>},
  };
  return all;
}

}  // namespace kelo::test
