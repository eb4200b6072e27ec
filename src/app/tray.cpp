#include "app/tray.hpp"

#include "app/window_events.hpp"
#include "shell/tray.hpp"

namespace app {

shell::Result<void> add_tray(shell::AppHandle& app) {
    shell::TrayOptions options;
    // The menu: "Aç" above "Kapat", both enabled, neither with a shortcut.
    options.menu.push_back(shell::TrayMenuItem{"open", "Aç", true});
    options.menu.push_back(shell::TrayMenuItem{"quit", "Kapat", true});

    const shell::RgbaImage& icon = app.context().default_window_icon;
    if (icon.rgba.empty()) {
        return shell::fail("the configuration holds no default window icon");
    }
    shell::set_tray_icon(options, icon);
    options.tooltip = "RirizeZori";
    // A left click shows the window; only the secondary button opens the menu.
    options.menu_on_left_click = false;
    options.on_icon_event = on_tray_icon_click;
    options.on_menu_event = on_tray_menu_event;
    return shell::add_tray(app, std::move(options));
}

}  // namespace app
