#pragma once

#include "engine/engine.h"

namespace kelo::runner {

// Names of the native services the app library finds in the engine, in the
// order in which they are registered.
inline constexpr const char* kPluginNames[] = {"drop_target", "file_picker", "webrtc", "key_value_store",
                                               "url_opener"};

// Registers the native services: the drop target for dragged files, the file
// picker, the WebRTC stack, the key-value store and the URL opener. On this
// desktop each is a thin layer over Qt (drag and drop, QFileDialog, the rtc
// library over GStreamer, QSettings, QDesktopServices) that the app library
// calls directly, so registering tells the engine they are present.
void registerPlugins(engine::Engine& engine);

}  // namespace kelo::runner
