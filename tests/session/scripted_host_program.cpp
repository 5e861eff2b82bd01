/*
 * Implements the scripted input host. It builds a method channel on its own messenger and points
 * the process-wide InputChannel at that messenger while the object lives. Each call is recorded,
 * then answered at once, or parked with its answer until answerHeld().
 */
#include "tests/session/scripted_host_program.h"

#include "app/platform/input_channel.h"
#include "engine/input_protocol.h"

namespace kelo::test {

ScriptedHostProgram::ScriptedHostProgram() : channel_(&messenger_, std::string(engine::input::kChannel)) {
  // The destructor resets this to null, so that the process-wide channel is never left pointing at
  // a destroyed messenger.
  InputChannel::process().setMessenger(&messenger_);
  channel_.setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult result) {
    calls.push_back(call);
    // A held call gets its answer at the moment it arrives, so settings changed afterwards do not
    // alter it.
    if (hold.count(call.method))
      held_.emplace_back(result, answer(call));
    else
      result.respond(answer(call));
  });
}

ScriptedHostProgram::~ScriptedHostProgram() { InputChannel::process().setMessenger(nullptr); }

engine::MethodResponse ScriptedHostProgram::answer(const engine::MethodCall& call) const {
  if (call.method == "screenLocked") return engine::MethodResponse::success(engine::Value(screenLocked));
  if (call.method == "privacy") return engine::MethodResponse::success(engine::Value(privacyWorks));
  if (call.method == "autostart") return engine::MethodResponse::success(engine::Value(autostart));
  // The map is consulted only after the three fixed methods, so an entry for one of those has no
  // effect.
  if (auto it = answers.find(call.method); it != answers.end()) return engine::MethodResponse::success(it->second);
  return engine::MethodResponse::success();
}

void ScriptedHostProgram::answerHeld() {
  // exchange empties held_ before any reply goes out. A call held while these replies run lands in
  // the fresh list and waits for the next answerHeld().
  for (auto& [result, response] : std::exchange(held_, {})) result.respond(response);
}

std::vector<engine::Value> ScriptedHostProgram::callsOf(const std::string& method) const {
  std::vector<engine::Value> out;
  for (const auto& c : calls)
    if (c.method == method) out.push_back(c.arguments);
  return out;
}

}  // namespace kelo::test
