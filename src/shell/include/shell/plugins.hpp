#pragma once

#include <memory>

#include "shell/plugin.hpp"

namespace shell {

// The shell's own plugins. The builder always registers window, path and
// app (the event commands are part of the shell's core); the program
// registers the others in its start-up order.
std::shared_ptr<Plugin> window_plugin();
std::shared_ptr<Plugin> path_plugin();
std::shared_ptr<Plugin> app_plugin();

std::shared_ptr<Plugin> opener_plugin();
std::shared_ptr<Plugin> sql_plugin();
std::shared_ptr<Plugin> fs_plugin();
std::shared_ptr<Plugin> dialog_plugin();
std::shared_ptr<Plugin> http_plugin();
std::shared_ptr<Plugin> autostart_plugin();

}  // namespace shell
