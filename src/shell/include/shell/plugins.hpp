#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "shell/plugin.hpp"

namespace shell {

class ListenerRegistry;

// The shell's own plugins. The builder always registers window, path and
// app, and the runtime holds the event plugin beside its listeners; the program
// registers the others in its start-up order.
std::shared_ptr<Plugin> window_plugin();
std::shared_ptr<Plugin> path_plugin();
std::shared_ptr<Plugin> app_plugin();

std::shared_ptr<Plugin> opener_plugin();
std::shared_ptr<Plugin> sql_plugin();
std::shared_ptr<Plugin> fs_plugin();
std::shared_ptr<Plugin> dialog_plugin();
std::shared_ptr<Plugin> http_plugin();
// The same on a clock of the caller's, for tests of how long a request the
// page left waits.
std::shared_ptr<Plugin> http_plugin(std::function<std::chrono::steady_clock::time_point()> now);
std::shared_ptr<Plugin> autostart_plugin();

// Hands an event with its payload, as JSON text, to the page's listeners.
using EventDelivery =
    std::function<void(const std::string& event, const std::string& payload_json)>;

// The event commands: listen and unlisten record the page's callbacks in
// the registry, which must outlive the plugin; emit and emit_to hand the
// event to deliver.
std::shared_ptr<Plugin> event_plugin(ListenerRegistry& listeners, EventDelivery deliver);

}  // namespace shell
