#include "app/window_events.hpp"

namespace app {

// FIXME: window events are not handled yet.
void on_window_event(shell::AppHandle& /*app*/, shell::Window& /*window*/,
                     shell::WindowEvent& /*event*/) {}

void on_second_instance(shell::AppHandle& /*app*/, const std::vector<std::string>& /*args*/,
                        const std::string& /*cwd*/) {}

}  // namespace app
