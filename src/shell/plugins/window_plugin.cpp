// Window control for the page: the title bar's buttons and drag region of a
// frameless window call these commands. Each command names its window by
// label and defaults to the window that sent it.

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "../gtk/shell_window.hpp"
#include "shell/app.hpp"
#include "shell/arguments.hpp"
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

// Commands that only the toolkit window can answer. Sizes and positions
// are in physical pixels, as the page's bindings expect.
Result<Json> native_query(Window& window, const PluginCall& call) {
    const std::string& command = call.command;
    GtkWindow* native = native_window(&window);
    if (native == nullptr) {
        return fail("not supported: " + command);
    }
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(native));
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(native));

    if (command == "set_resizable") {
        const bool value = TRY(Arguments(command, call.args).flag("value"));
        gtk_window_set_resizable(native, value ? TRUE : FALSE);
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

// The window a call names by its "label", or the window that sent it.
Result<Window*> target_window(AppHandle& app, const PluginCall& call, std::string& label) {
    label = TRY(Arguments(call.command, call.args).optional_text("label"))
                .value_or(call.caller.window_label);
    Window* window = app.window(label);
    if (window == nullptr) {
        return fail("window not found: " + label);
    }
    return window;
}

// A command on the window the call names.
using WindowCommand =
    std::function<Result<Json>(AppHandle&, const PluginCall&, const std::string& label, Window&)>;

PluginCommand on_window(WindowCommand command) {
    return immediate(
        [command = std::move(command)](AppHandle& app, const PluginCall& call) -> Result<Json> {
            std::string label;
            Window* window = TRY(target_window(app, call, label));
            return command(app, call, label, *window);
        });
}

PluginCommand request(Request member) {
    return on_window([member](AppHandle&, const PluginCall&, const std::string&, Window& window) {
        return done((window.*member)());
    });
}

PluginCommand query(Query member) {
    return on_window([member](AppHandle&, const PluginCall&, const std::string&,
                              Window& window) -> Result<Json> { return Json((window.*member)()); });
}

// What the window was configured with and the page cannot change.
PluginCommand configured(bool WindowConfig::* flag) {
    return on_window([flag](AppHandle& app, const PluginCall& call, const std::string& label,
                            Window& window) -> Result<Json> {
        if (const WindowConfig* config = config_of(app, label)) {
            return Json(config->*flag);
        }
        return native_query(window, call);
    });
}

PluginCommand native() {
    return on_window([](AppHandle&, const PluginCall& call, const std::string&, Window& window) {
        return native_query(window, call);
    });
}

// The double click on the drag region: a window that cannot be resized or
// maximised keeps its size.
Result<Json> internal_toggle_maximize(AppHandle& app, const PluginCall& /*call*/,
                                      const std::string& label, Window& window) {
    const WindowConfig* config = config_of(app, label);
    GtkWindow* gtk = native_window(&window);
    const bool resizable = gtk != nullptr ? gtk_window_get_resizable(gtk) != FALSE
                                          : (config == nullptr || config->resizable);
    if (!resizable || (config != nullptr && !config->maximizable)) {
        return Json(nullptr);
    }
    return done(window.toggle_maximize());
}

Result<Json> get_all_windows(AppHandle& app, const PluginCall& /*call*/) {
    Json labels = Json::array();
    for (const auto& each : app.context().windows) {
        if (app.window(each.label) != nullptr) {
            labels.push_back(each.label);
        }
    }
    return labels;
}

class WindowPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view key() const override { return "window"; }

    void invoke(AppHandle& app, const PluginCall& call, const Responder& responder) override {
        m_commands.run(app, call, responder);
    }

private:
    const CommandTable m_commands{
        "window",
        {
            {"minimize", request(&Window::minimize)},
            {"unminimize", request(&Window::unminimize)},
            {"maximize", request(&Window::maximize)},
            {"toggle_maximize", request(&Window::toggle_maximize)},
            {"show", request(&Window::show)},
            {"set_focus", request(&Window::set_focus)},
            // A close request: the program's window-event handler decides.
            {"close", request(&Window::close)},
            {"start_dragging", request(&Window::start_dragging)},
            {"internal_toggle_maximize", on_window(internal_toggle_maximize)},
            {"is_maximized", query(&Window::is_maximized)},
            {"is_minimized", query(&Window::is_minimized)},
            {"is_visible", query(&Window::is_visible)},
            {"is_focused", query(&Window::is_focused)},
            {"is_maximizable", configured(&WindowConfig::maximizable)},
            {"is_minimizable", configured(&WindowConfig::minimizable)},
            {"is_closable", configured(&WindowConfig::closable)},
            {"is_always_on_top", configured(&WindowConfig::always_on_top)},
            {"is_enabled", on_window([](AppHandle&, const PluginCall&, const std::string&,
                                        Window&) -> Result<Json> { return Json(true); })},
            {"get_all_windows", immediate(get_all_windows)},
            {"set_resizable", native()},
            {"is_resizable", native()},
            {"is_decorated", native()},
            {"is_fullscreen", native()},
            {"scale_factor", native()},
            {"title", native()},
            {"theme", native()},
            {"inner_size", native()},
            {"outer_size", native()},
            {"outer_position", native()},
            {"inner_position", native()},
        }};
};

}  // namespace

std::shared_ptr<Plugin> window_plugin() {
    return std::make_shared<WindowPlugin>();
}

}  // namespace shell
