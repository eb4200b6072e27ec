#pragma once

#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

namespace app {

// The label of the program's one window.
inline constexpr const char* k_main_window = "main";

// A close request hides the window instead; a focus gain of the main window
// emits "app-resumed" with a null payload.
void on_window_event(shell::AppHandle& app, shell::Window& window, shell::WindowEvent& event);

// A second start of the program brings the window back: un-minimised, shown
// and focused. The second start's arguments and folder are not used.
void on_second_instance(shell::AppHandle& app, const std::vector<std::string>& args,
                        const std::string& cwd);

// The release of the left button on the tray icon shows the window and
// gives it the focus; every other icon event does nothing.
void on_tray_icon_click(shell::AppHandle& app, const shell::TrayIconEvent& event);

// The tray menu: "open" as a left click on the icon, "quit" ends the
// program with code 0; other ids do nothing.
void on_tray_menu_event(shell::AppHandle& app, const std::string& item_id);

}  // namespace app
