#pragma once

#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/window.hpp"

namespace app {

// A close request hides the window; a focus gain emits "app-resumed".
void on_window_event(shell::AppHandle& app, shell::Window& window, shell::WindowEvent& event);

// A second start of the program brings the window forward.
void on_second_instance(shell::AppHandle& app, const std::vector<std::string>& args,
                        const std::string& cwd);

}  // namespace app
