#include "runner/plugins.h"

namespace kelo::runner {

void registerPlugins(engine::Engine& engine) {
  for (const char* name : kPluginNames) engine.plugins().registerPlugin(name);
}

}  // namespace kelo::runner
