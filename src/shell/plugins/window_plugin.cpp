// Window control for the page: the title bar's buttons and drag region of a
// frameless window call these commands. Each command names its window by
// label and defaults to the window that sent it.

#include <functional>
#include <string>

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

Json to_json(bool value) {
    return Json(value);
}
Json to_json(double value) {
    return Json(value);
}
Json to_json(const std::string& value) {
    return Json(value);
}
Json to_json(Theme theme) {
    return Json(theme == Theme::dark ? "dark" : "light");
}
Json to_json(PhysicalSize size) {
    return Json{{"width", size.width}, {"height", size.height}};
}
Json to_json(PhysicalPosition place) {
    return Json{{"x", place.x}, {"y", place.y}};
}

// A call on the window it names: the window, and its label.
struct Target {
    Window& window;
    const std::string& label;
};

using WindowCommand = std::function<Result<Json>(AppHandle&, const PluginCall&, Target)>;

// The window a call names by its "label", or the window that sent it.
PluginCommand on_window(WindowCommand command) {
    return immediate(
        [command = std::move(command)](AppHandle& app, const PluginCall& call) -> Result<Json> {
            const std::string label = TRY(Arguments(call.command, call.args).optional_text("label"))
                                          .value_or(call.caller.window_label);
            Window* window = app.window(label);
            if (window == nullptr) {
                return fail("window not found: " + label);
            }
            return command(app, call, Target{*window, label});
        });
}

PluginCommand request(Result<void> (Window::*member)()) {
    return on_window([member](AppHandle&, const PluginCall&, Target target) -> Result<Json> {
        TRY((target.window.*member)());
        return Json(nullptr);
    });
}

PluginCommand state(bool (Window::*member)() const) {
    return on_window([member](AppHandle&, const PluginCall&, Target target) -> Result<Json> {
        return Json((target.window.*member)());
    });
}

// A query the window may not be able to answer.
template <class T>
PluginCommand query(Result<T> (Window::*member)() const) {
    return on_window([member](AppHandle&, const PluginCall&, Target target) -> Result<Json> {
        return to_json(TRY((target.window.*member)()));
    });
}

// What the window was configured with and the page cannot change.
PluginCommand configured(bool WindowConfig::* flag) {
    return on_window([flag](AppHandle& app, const PluginCall& call, Target target) -> Result<Json> {
        if (const WindowConfig* config = config_of(app, target.label)) {
            return Json(config->*flag);
        }
        return fail("not supported: " + call.command);
    });
}

Result<Json> set_resizable(AppHandle& /*app*/, const PluginCall& call, Target target) {
    TRY(target.window.set_resizable(TRY(Arguments(call.command, call.args).flag("value"))));
    return Json(nullptr);
}

// The double click on the drag region: a window that cannot be resized or
// maximised keeps its size.
Result<Json> internal_toggle_maximize(AppHandle& app, const PluginCall& /*call*/, Target target) {
    const WindowConfig* config = config_of(app, target.label);
    const auto resizable = target.window.is_resizable();
    const bool can_resize = resizable ? *resizable : (config == nullptr || config->resizable);
    if (!can_resize || (config != nullptr && !config->maximizable)) {
        return Json(nullptr);
    }
    TRY(target.window.toggle_maximize());
    return Json(nullptr);
}

Result<Json> is_enabled(AppHandle& /*app*/, const PluginCall& /*call*/, Target /*target*/) {
    return Json(true);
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
            {"set_resizable", on_window(set_resizable)},
            {"is_maximized", state(&Window::is_maximized)},
            {"is_minimized", state(&Window::is_minimized)},
            {"is_visible", state(&Window::is_visible)},
            {"is_focused", state(&Window::is_focused)},
            {"is_maximizable", configured(&WindowConfig::maximizable)},
            {"is_minimizable", configured(&WindowConfig::minimizable)},
            {"is_closable", configured(&WindowConfig::closable)},
            {"is_always_on_top", configured(&WindowConfig::always_on_top)},
            {"is_enabled", on_window(is_enabled)},
            {"get_all_windows", immediate(get_all_windows)},
            {"is_resizable", query(&Window::is_resizable)},
            {"is_decorated", query(&Window::is_decorated)},
            {"is_fullscreen", query(&Window::is_fullscreen)},
            {"scale_factor", query(&Window::scale_factor)},
            {"title", query(&Window::title)},
            {"theme", query(&Window::theme)},
            {"inner_size", query(&Window::inner_size)},
            {"outer_size", query(&Window::outer_size)},
            {"outer_position", query(&Window::outer_position)},
            {"inner_position", query(&Window::inner_position)},
        }};
};

}  // namespace

std::shared_ptr<Plugin> window_plugin() {
    return std::make_shared<WindowPlugin>();
}

}  // namespace shell
