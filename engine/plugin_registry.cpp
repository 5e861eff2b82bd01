/*
 * Keeps plugin names in registration order and runs each new name's attach callback once against
 * the engine.
 */
#include "engine/plugin_registry.h"

#include <algorithm>

namespace kelo::engine {

void PluginRegistry::registerPlugin(const std::string& name, Attach attach) {
  if (has(name)) return;
  names_.push_back(name);
  if (attach) attach(engine_);
}

bool PluginRegistry::has(const std::string& name) const {
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

}  // namespace kelo::engine
