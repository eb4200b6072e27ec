#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/context.hpp"
#include "shell/result.hpp"

namespace shell {

// One entry of the tray icon's menu.
struct TrayMenuItem {
    std::string id;
    std::string label;
    bool enabled = true;
};

// What happened on the tray icon itself (not in its menu).
struct TrayIconEvent {
    enum class Kind { click, double_click, enter, move, leave };
    enum class Button { left, right, middle };
    enum class ButtonState { up, down };

    Kind kind = Kind::click;
    Button button = Button::left;
    ButtonState state = ButtonState::up;
    // Where the pointer was on the screen, when the desktop says.
    int x = 0;
    int y = 0;
};

using TrayIconHandler = std::function<void(AppHandle&, const TrayIconEvent&)>;
using TrayMenuHandler = std::function<void(AppHandle&, const std::string& item_id)>;

struct TrayOptions {
    // A copy of the picture: RGBA, rows from the top, width * height * 4 bytes.
    unsigned icon_width = 0;
    unsigned icon_height = 0;
    std::vector<std::uint8_t> icon_rgba;
    std::string tooltip;
    std::vector<TrayMenuItem> menu;
    // When false a left click is an icon event and only the secondary button
    // opens the menu.
    bool menu_on_left_click = false;
    TrayIconHandler on_icon_event;
    TrayMenuHandler on_menu_event;
};

// The options with a copy of this picture as the icon.
void set_tray_icon(TrayOptions& options, const RgbaImage& image);

// Puts an icon into the desktop's notification area. The shell keeps it for
// the life of the process; the handlers run on the main thread. Fails only
// for options that cannot make an icon (no picture, a picture of the wrong
// size, a menu item without an id or two items with one id). Where the
// desktop has no notification area yet the icon appears as soon as one
// starts.
Result<void> add_tray(AppHandle& app, TrayOptions options);

}  // namespace shell
