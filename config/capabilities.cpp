#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/context.hpp"

#ifndef TZ_API_DOMAIN
#define TZ_API_DOMAIN "http://127.0.0.1:53270"
#endif

namespace config {

namespace {

using shell::CapabilitySet;
using shell::Grant;
using shell::Json;
using shell::ScopeLists;

// Every grant of the program applies to the one window "main" and to pages
// served from the embedded assets only.
Grant grant(std::optional<int> scope_id = std::nullopt) {
    return Grant{.windows = {"main"}, .webviews = {}, .local_only = true, .scope_id = scope_id};
}

struct Commands {
    std::string_view plugin;
    std::vector<std::string_view> names;
};

std::string key(std::string_view plugin, std::string_view command) {
    return "plugin:" + std::string(plugin) + "|" + std::string(command);
}

Json url(std::string pattern) {
    return Json{{"url", std::move(pattern)}};
}

}  // namespace

shell::CapabilitySet capability_table() {
    const std::string api_domain = TZ_API_DOMAIN;
    CapabilitySet set;

    // The commands the page may call with one grant and no scope of their own.
    const std::vector<Commands> plain_commands = {
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
          "shell_version"}},
        {"autostart", {"disable", "enable", "is_enabled"}},
        {"dialog", {"ask", "confirm", "message", "save"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"fs",
         {"read_text_file", "read_text_file_lines", "read_text_file_lines_next", "scope-app-index",
          "scope-app-recursive"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"}},
        {"opener", {"reveal_item_in_dir"}},
        {"resources", {"close"}},
        {"sql", {"execute", "transaction"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
          "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
          "set_visible"}},
        {"webview",
         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window",
         {"available_monitors",
          "close",
          "current_monitor",
          "cursor_position",
          "get_all_windows",
          "inner_position",
          "inner_size",
          "internal_toggle_maximize",
          "is_always_on_top",
          "is_closable",
          "is_decorated",
          "is_enabled",
          "is_focused",
          "is_fullscreen",
          "is_maximizable",
          "is_maximized",
          "is_minimizable",
          "is_minimized",
          "is_resizable",
          "is_visible",
          "maximize",
          "minimize",
          "monitor_from_point",
          "outer_position",
          "outer_size",
          "primary_monitor",
          "scale_factor",
          "set_focus",
          "set_resizable",
          "show",
          "start_dragging",
          "theme",
          "title",
          "toggle_maximize",
          "unminimize"}},
    };

    // Commands that the permission sets grant twice without a scope; the second
    // grant changes nothing but is kept so the table reads as it was resolved.
    const std::vector<Commands> doubled_commands = {
        {"dialog", {"open"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
          "resolve_directory"}},
        {"sql", {"close", "load", "select"}},
    };

    for (const auto& [plugin, names] : plain_commands) {
        for (const auto name : names) {
            set.allowed[key(plugin, name)] = {grant()};
        }
    }
    for (const auto& [plugin, names] : doubled_commands) {
        for (const auto name : names) {
            set.allowed[key(plugin, name)] = {grant(), grant()};
        }
    }

    set.allowed[key("opener", "open_url")] = {grant(), grant(1)};
    set.allowed[key("fs", "exists")] = {grant(), grant(2)};
    for (const auto* const name : {"open", "write", "write_file"}) {
        set.allowed[key("fs", name)] = {grant(3)};
    }
    set.allowed[key("fs", "read_file")] = {grant(), grant(4)};
    set.allowed[key("fs", "read_dir")] = {grant(), grant(5)};
    set.allowed[key("fs", "mkdir")] = {grant(), grant(6)};
    set.allowed[key("fs", "remove")] = {grant(7)};
    set.allowed[key("fs", "copy_file")] = {grant(8)};

    const std::initializer_list<std::string_view> http_commands = {
        "fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body"};
    int http_scope = 9;
    for (const auto name : http_commands) {
        set.allowed[key("http", name)] = {grant(http_scope++)};
    }

    set.command_scopes[1] = ScopeLists{.allow = {url(api_domain + "/**")}, .deny = {}};
    for (int id = 2; id <= 8; ++id) {
        set.command_scopes[id] = ScopeLists{.allow = {Json("$APPDATA/**")}, .deny = {}};
    }
    for (int id = 9; id <= 13; ++id) {
        set.command_scopes[id] =
            ScopeLists{.allow = {url("http://127.0.0.1:53270/**"), url(api_domain + "/**"),
                                 url("http://**"), url("https://**")},
                       .deny = {}};
    }

    set.global_scopes["fs"] = ScopeLists{};
    set.global_scopes["opener"] = ScopeLists{
        .allow = {url("mailto:*"), url("tel:*"), url("http://*"), url("https://*")}, .deny = {}};
    return set;
}

}  // namespace config
