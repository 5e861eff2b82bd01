#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/method_channel.h"

namespace kelo::test {

// The host program's end of "kelo/input" for one test: records every call in
// order and answers from settings the test changes at will. While it lives,
// the app library's calls go to it.
class ScriptedHostProgram {
 public:
  ScriptedHostProgram();
  ~ScriptedHostProgram();
  ScriptedHostProgram(const ScriptedHostProgram&) = delete;
  ScriptedHostProgram& operator=(const ScriptedHostProgram&) = delete;

  bool screenLocked = false;  // "screenLocked"
  bool privacyWorks = true;   // "privacy" answers whether the switch succeeded
  bool autostart = false;     // "autostart" {"query": true}
  // Answers of further methods by name ("permissionStatus"); others answer null.
  std::map<std::string, engine::Value> answers;
  // Calls of these methods wait for answerHeld().
  std::set<std::string> hold;

  std::vector<engine::MethodCall> calls;
  // The arguments of one method's calls, oldest first.
  std::vector<engine::Value> callsOf(const std::string& method) const;
  int count(const std::string& method) const { return int(callsOf(method).size()); }
  void clear() { calls.clear(); }
  int heldCalls() const { return int(held_.size()); }
  // Answers the held calls, as they would have been answered at once.
  void answerHeld();

 private:
  engine::MethodResponse answer(const engine::MethodCall& call) const;

  engine::Messenger messenger_;
  engine::MethodChannel channel_;
  std::vector<std::pair<engine::MethodResult, engine::MethodResponse>> held_;
};

}  // namespace kelo::test
