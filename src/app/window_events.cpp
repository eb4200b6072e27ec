#include "app/window_events.hpp"

#include "commands/quit.hpp"

namespace app {
namespace {

// Shows the main window and gives it the focus. Window requests that fail
// are dropped: there is nobody to tell.
void show_and_focus(shell::AppHandle& app) {
    shell::Window* window = app.window(k_main_window);
    if (window == nullptr) {
        return;
    }
    (void)window->show();
    (void)window->set_focus();
}

}  // namespace

void on_window_event(shell::AppHandle& app, shell::Window& window, shell::WindowEvent& event) {
    switch (event.kind) {
        case shell::WindowEventKind::close_requested:
            // The program runs all day: closing the window only hides it, and the
            // scheduler and the tray icon go on.
            event.prevent_close();
            (void)window.hide();
            break;
        case shell::WindowEventKind::focused:
            // Sent on every focus gain, also before the page listens.
            if (window.label() == k_main_window) {
                (void)app.emit("app-resumed", nullptr);
            }
            break;
        default:
            break;
    }
}

void on_second_instance(shell::AppHandle& app, const std::vector<std::string>& /*args*/,
                        const std::string& /*cwd*/) {
    shell::Window* window = app.window(k_main_window);
    if (window == nullptr) {
        return;
    }
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
}

void on_tray_icon_click(shell::AppHandle& app, const shell::TrayIconEvent& event) {
    using Event = shell::TrayIconEvent;
    if (event.kind == Event::Kind::click && event.button == Event::Button::left &&
        event.state == Event::ButtonState::up) {
        show_and_focus(app);
    }
}

void on_tray_menu_event(shell::AppHandle& app, const std::string& item_id) {
    if (item_id == "open") {
        show_and_focus(app);
    } else if (item_id == "quit") {
        commands::quit_sequence(app);
    }
}

}  // namespace app
