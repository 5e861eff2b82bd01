#include "app/platform/input_channel.h"

#include <QPointer>

namespace kelo {

namespace {

QPointer<engine::Messenger> g_messenger;

std::string describe(const std::string& method, const engine::MethodResponse& r) {
  if (r.isNotImplemented()) return "\"" + method + "\": not implemented by the host program";
  std::string text = "\"" + method + "\": " + r.errorCode;
  if (!r.errorMessage.empty()) text += ": " + r.errorMessage;
  return text;
}

}  // namespace

BridgeError::BridgeError(const std::string& method, const engine::MethodResponse& response)
    : std::runtime_error(describe(method, response)),
      code_(response.errorCode),
      notImplemented_(response.isNotImplemented()) {}

BridgeError::BridgeError(const std::string& method, const std::string& what)
    : std::runtime_error("\"" + method + "\": " + what) {}

void InputChannel::setMessenger(engine::Messenger* messenger) { g_messenger = messenger; }

QCoro::Task<engine::MethodResponse> InputChannel::call(std::string method, engine::Value arguments) {
  engine::MethodChannel channel(g_messenger.data(), kName);
  co_return co_await channel.invoke(method, std::move(arguments));
}

engine::Value toChannelValue(const Json& json) {
  switch (json.type()) {
    case Json::value_t::boolean: return engine::Value(json.get<bool>());
    case Json::value_t::number_integer: return engine::Value(json.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      const auto u = json.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(INT64_MAX)) return engine::Value(static_cast<std::int64_t>(u));
      return engine::Value(static_cast<double>(u));
    }
    case Json::value_t::number_float: return engine::Value(json.get<double>());
    case Json::value_t::string: return engine::Value(json.get<std::string>());
    case Json::value_t::array: {
      engine::ValueList list;
      list.reserve(json.size());
      for (const Json& item : json) list.push_back(toChannelValue(item));
      return engine::Value(std::move(list));
    }
    case Json::value_t::object: {
      engine::ValueMap map;
      for (const auto& [key, item] : json.items()) map[key] = toChannelValue(item);
      return engine::Value(std::move(map));
    }
    default: return engine::Value();
  }
}

}  // namespace kelo
