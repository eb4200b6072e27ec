// Window control for the page: the title bar's buttons and drag region of a
// frameless window call these commands. Each command names its window by
// label and defaults to the window that sent it.

#include <gtk/gtk.h>

#include <map>
#include <string>

#include "../gtk/shell_window.hpp"
#include "shell/app.hpp"
#include "shell/plugins.hpp"

namespace shell {

namespace {

const WindowConfig* config_of(const AppHandle& app, const std::string& label) {
    for (const auto& config : app.context().windows) {
        if (config.label == label) {
            return &config;
        }
    }
    return nullptr;
}

// The toolkit window behind a shell window, for the requests the shell's
// window interface does not carry; nullptr for a window of another kind.
GtkWindow* native_window(Window* window) {
    auto* shell_window = dynamic_cast<gtk::ShellWindow*>(window);
    return shell_window != nullptr ? shell_window->gtk_window() : nullptr;
}

Json size_json(int width, int height) {
    return Json{{"width", width}, {"height", height}};
}
Json position_json(int x, int y) {
    return Json{{"x", x}, {"y", y}};
}

Result<Json> done(Result<void> result) {
    if (!result) {
        return fail(result.error());
    }
    return Json(nullptr);
}

using Request = Result<void> (Window::*)();
using Query = bool (Window::*)() const;

const std::map<std::string, Request, std::less<>>& requests() {
    static const std::map<std::string, Request, std::less<>> table = {
        {"minimize", &Window::minimize},
        {"unminimize", &Window::unminimize},
        {"maximize", &Window::maximize},
        {"toggle_maximize", &Window::toggle_maximize},
        {"show", &Window::show},
        {"set_focus", &Window::set_focus},
        // A close request: the program's window-event handler decides.
        {"close", &Window::close},
        {"start_dragging", &Window::start_dragging},
    };
    return table;
}

const std::map<std::string, Query, std::less<>>& queries() {
    static const std::map<std::string, Query, std::less<>> table = {
        {"is_maximized", &Window::is_maximized},
        {"is_minimized", &Window::is_minimized},
        {"is_visible", &Window::is_visible},
        {"is_focused", &Window::is_focused},
    };
    return table;
}

const std::map<std::string, bool WindowConfig::*, std::less<>>& config_flags() {
    static const std::map<std::string, bool WindowConfig::*, std::less<>> table = {
        {"is_maximizable", &WindowConfig::maximizable},
        {"is_minimizable", &WindowConfig::minimizable},
        {"is_closable", &WindowConfig::closable},
        {"is_always_on_top", &WindowConfig::always_on_top},
    };
    return table;
}

class WindowPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view key() const override { return "window"; }

    void invoke(AppHandle& app, const PluginCall& call, const Responder& responder) override {
        responder.answer(run(app, call));
    }

private:
    static Result<Json> run(AppHandle& app, const PluginCall& call) {
        std::string label = call.caller.window_label;
        if (const auto it = call.args.find("label"); it != call.args.end() && !it->is_null()) {
            if (!it->is_string()) {
                return fail("invalid args `label` for command `" + call.command +
                            "`: expected a string");
            }
            label = it->get<std::string>();
        }
        Window* window = app.window(label);
        if (window == nullptr) {
            return fail("window not found: " + label);
        }
        const std::string& command = call.command;

        if (const auto request = requests().find(command); request != requests().end()) {
            return done((window->*(request->second))());
        }
        if (const auto query = queries().find(command); query != queries().end()) {
            return Json((window->*(query->second))());
        }
        if (command == "internal_toggle_maximize") {
            // The double click on the drag region: a window that cannot be
            // resized or maximised keeps its size.
            const WindowConfig* config = config_of(app, label);
            GtkWindow* native = native_window(window);
            const bool resizable = native != nullptr ? gtk_window_get_resizable(native) != FALSE
                                                     : (config == nullptr || config->resizable);
            if (!resizable || (config != nullptr && !config->maximizable)) {
                return Json(nullptr);
            }
            return done(window->toggle_maximize());
        }

        // What the window was configured with and the page cannot change.
        const WindowConfig* config = config_of(app, label);
        if (config != nullptr) {
            if (const auto flag = config_flags().find(command); flag != config_flags().end()) {
                return Json(config->*(flag->second));
            }
        }
        if (command == "is_enabled") {
            return Json(true);
        }
        if (command == "get_all_windows") {
            Json labels = Json::array();
            for (const auto& each : app.context().windows) {
                if (app.window(each.label) != nullptr) {
                    labels.push_back(each.label);
                }
            }
            return labels;
        }

        return native_query(window, call);
    }

    // Commands that only the toolkit window can answer. Sizes and positions
    // are in physical pixels, as the page's bindings expect.
    static Result<Json> native_query(Window* window, const PluginCall& call) {
        const std::string& command = call.command;
        GtkWindow* native = native_window(window);
        if (native == nullptr) {
            return fail("not supported: " + command);
        }
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(native));
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(native));

        if (command == "set_resizable") {
            const auto value = call.args.find("value");
            if (value == call.args.end() || !value->is_boolean()) {
                return fail("invalid args `value` for command `set_resizable`: expected a boolean");
            }
            gtk_window_set_resizable(native, value->get<bool>() ? TRUE : FALSE);
            return Json(nullptr);
        }
        if (command == "is_resizable") {
            return Json(gtk_window_get_resizable(native) != FALSE);
        }
        if (command == "is_decorated") {
            return Json(gtk_window_get_decorated(native) != FALSE);
        }
        if (command == "is_fullscreen") {
            return Json(surface != nullptr &&
                        (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
        }
        if (command == "scale_factor") {
            return Json(static_cast<double>(scale));
        }
        if (command == "title") {
            const char* title = gtk_window_get_title(native);
            return Json(title != nullptr ? title : "");
        }
        if (command == "theme") {
            gboolean dark = FALSE;
            g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark,
                         nullptr);
            return Json(dark != FALSE ? "dark" : "light");
        }
        if (command == "inner_size") {
            int width = 0;
            int height = 0;
            gtk_window_get_size(native, &width, &height);
            return size_json(width * scale, height * scale);
        }
        if (surface == nullptr) {
            return fail("not supported: " + command + " before the window is shown");
        }
        if (command == "outer_size") {
            GdkRectangle frame{};
            gdk_window_get_frame_extents(surface, &frame);
            return size_json(frame.width * scale, frame.height * scale);
        }
        if (command == "outer_position") {
            GdkRectangle frame{};
            gdk_window_get_frame_extents(surface, &frame);
            return position_json(frame.x * scale, frame.y * scale);
        }
        if (command == "inner_position") {
            int x = 0;
            int y = 0;
            gdk_window_get_origin(surface, &x, &y);
            return position_json(x * scale, y * scale);
        }
        return fail("not supported: " + command);
    }
};

}  // namespace

std::shared_ptr<Plugin> window_plugin() {
    return std::make_shared<WindowPlugin>();
}

}  // namespace shell
