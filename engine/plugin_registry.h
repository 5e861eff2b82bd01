#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kelo::engine {

class Engine;

// The native services the program offers the app library, registered by name
// before any channel opens. Each plugin may attach itself to the engine (open its
// own channel, say) when it is registered.
class PluginRegistry {
 public:
  using Attach = std::function<void(Engine&)>;

  explicit PluginRegistry(Engine& engine) : engine_(engine) {}
  PluginRegistry(const PluginRegistry&) = delete;
  PluginRegistry& operator=(const PluginRegistry&) = delete;

  // Registers a plugin; a second registration of the same name is ignored.
  void registerPlugin(const std::string& name, Attach attach = {});
  bool has(const std::string& name) const;
  // Names in registration order.
  const std::vector<std::string>& names() const { return names_; }

 private:
  Engine& engine_;
  std::vector<std::string> names_;
};

}  // namespace kelo::engine
