#include "shell/capability.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "config/context.hpp"
#include "shell/scope.hpp"

// The test target does not see the build's site settings; fall back to the
// build's defaults so that the checks below still name real addresses.
#ifndef TZ_API_DOMAIN
#define TZ_API_DOMAIN "http://127.0.0.1:53270"
#endif
#ifndef TZ_MAKER_SITE_URL
#define TZ_MAKER_SITE_URL "https://www.sodrin.com.tr"
#endif
#ifndef TZ_PARTNER_SITE_URL
#define TZ_PARTNER_SITE_URL "https://www.vuntaris.com.tr"
#endif

namespace {

namespace fs = std::filesystem;

const shell::Caller main_page{
    .window_label = "main", .origin = "app://localhost", .is_local = true};

// Every command the page may call, written out by plugin.
const std::vector<std::string> allowed_keys = [] {
    const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
          "shell_version"}},
        {"autostart", {"disable", "enable", "is_enabled"}},
        {"dialog", {"ask", "confirm", "message", "open", "save"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"fs",
         {"copy_file", "exists", "mkdir", "open", "read_dir", "read_file", "read_text_file",
          "read_text_file_lines", "read_text_file_lines_next", "remove", "scope-app-index",
          "scope-app-recursive", "write", "write_file"}},
        {"http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}},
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
        {"opener", {"open_url", "reveal_item_in_dir"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
          "resolve_directory"}},
        {"resources", {"close"}},
        {"sql", {"close", "execute", "load", "select", "transaction"}},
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
    std::vector<std::string> keys;
    for (const auto& [plugin, commands] : table) {
        for (const auto& command : commands) {
            keys.push_back(std::string("plugin:").append(plugin).append("|").append(command));
        }
    }
    return keys;
}();

class CapabilityTable : public ::testing::Test {
protected:
    void SetUp() override {
        m_root =
            fs::temp_directory_path() /
            ("tz-capability-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        m_app_data = m_root / "com.sodrin.zil";
        fs::create_directories(m_app_data / "sounds");
        fs::create_directories(m_app_data / "temp");
        fs::create_directories(m_root / "elsewhere");
        std::ofstream(m_app_data / "sounds" / "bell.mp3") << "mp3";
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Whether the page may call the command with this path argument.
    [[nodiscard]] bool path_allowed(const std::string& command, const fs::path& path) const {
        auto scope = shell::check_plugin_call(m_table, main_page, command);
        return scope && shell::path_in_scope(*scope, m_app_data, path.string());
    }

    [[nodiscard]] bool url_allowed(const std::string& command, const std::string& url) const {
        auto scope = shell::check_plugin_call(m_table, main_page, command);
        return scope && shell::url_in_scope(*scope, url);
    }

    shell::CapabilitySet m_table = config::capability_table();
    fs::path m_root;
    fs::path m_app_data;
};

TEST_F(CapabilityTable, HoldsExactlyTheAllowedKeys) {
    std::set<std::string> actual;
    for (const auto& [key, grants] : m_table.allowed) {
        actual.insert(key);
        EXPECT_FALSE(grants.empty()) << key;
        for (const auto& grant : grants) {
            EXPECT_EQ(grant.windows, std::vector<std::string>{"main"}) << key;
            EXPECT_TRUE(grant.webviews.empty()) << key;
            EXPECT_TRUE(grant.local_only) << key;
        }
    }
    const std::set<std::string> expected(allowed_keys.begin(), allowed_keys.end());
    EXPECT_EQ(expected.size(), allowed_keys.size()) << "the expected list repeats a key";
    EXPECT_EQ(actual, expected);
    EXPECT_TRUE(m_table.denied.empty());
}

TEST_F(CapabilityTable, ScopedGrantsNameTheirScopes) {
    auto scope_ids = [&](const std::string& key) {
        std::vector<std::optional<int>> ids;
        for (const auto& grant : m_table.allowed.at(key)) {
            ids.push_back(grant.scope_id);
        }
        return ids;
    };
    using Ids = std::vector<std::optional<int>>;
    EXPECT_EQ(scope_ids("plugin:opener|open_url"), (Ids{std::nullopt, 1}));
    EXPECT_EQ(scope_ids("plugin:fs|exists"), (Ids{std::nullopt, 2}));
    EXPECT_EQ(scope_ids("plugin:fs|open"), (Ids{3}));
    EXPECT_EQ(scope_ids("plugin:fs|write"), (Ids{3}));
    EXPECT_EQ(scope_ids("plugin:fs|write_file"), (Ids{3}));
    EXPECT_EQ(scope_ids("plugin:fs|read_file"), (Ids{std::nullopt, 4}));
    EXPECT_EQ(scope_ids("plugin:fs|read_dir"), (Ids{std::nullopt, 5}));
    EXPECT_EQ(scope_ids("plugin:fs|mkdir"), (Ids{std::nullopt, 6}));
    EXPECT_EQ(scope_ids("plugin:fs|remove"), (Ids{7}));
    EXPECT_EQ(scope_ids("plugin:fs|copy_file"), (Ids{8}));
    EXPECT_EQ(scope_ids("plugin:http|fetch"), (Ids{9}));
    EXPECT_EQ(scope_ids("plugin:http|fetch_cancel"), (Ids{10}));
    EXPECT_EQ(scope_ids("plugin:http|fetch_send"), (Ids{11}));
    EXPECT_EQ(scope_ids("plugin:http|fetch_read_body"), (Ids{12}));
    EXPECT_EQ(scope_ids("plugin:http|fetch_cancel_body"), (Ids{13}));
    EXPECT_EQ(scope_ids("plugin:sql|load"), (Ids{std::nullopt, std::nullopt}));
    EXPECT_EQ(scope_ids("plugin:path|join"), (Ids{std::nullopt, std::nullopt}));
    EXPECT_EQ(scope_ids("plugin:sql|execute"), (Ids{std::nullopt}));

    using Entries = std::vector<shell::Json>;
    EXPECT_EQ(m_table.command_scopes.at(1).allow,
              (Entries{shell::Json{{"url", TZ_API_DOMAIN "/**"}}}));
    for (int id = 2; id <= 8; ++id) {
        EXPECT_EQ(m_table.command_scopes.at(id).allow, (Entries{"$APPDATA/**"}));
    }
    for (int id = 1; id <= 13; ++id) {
        EXPECT_TRUE(m_table.command_scopes.at(id).deny.empty());
    }
}

TEST_F(CapabilityTable, FileCommandsReachOnlyTheApplicationDataFolder) {
    struct Case {
        std::string command;
        fs::path path;
        bool allowed;
    };
    const fs::path sounds = m_app_data / "sounds";
    const fs::path temp = m_app_data / "temp";
    const std::vector<Case> cases = {
        {"plugin:fs|exists", sounds / "bell.mp3", true},
        {"plugin:fs|exists", sounds / "missing.mp3", true},
        {"plugin:fs|exists", temp / "1700000000000_x.mp3", true},
        {"plugin:fs|exists", m_root / "elsewhere" / "x.mp3", false},
        {"plugin:fs|exists", "/etc/passwd", false},
        {"plugin:fs|mkdir", temp, true},
        {"plugin:fs|mkdir", m_root / "elsewhere" / "new", false},
        {"plugin:fs|write_file", temp / "1700000000000_x.mp3", true},
        {"plugin:fs|write_file", m_root / "elsewhere" / "x.mp3", false},
        {"plugin:fs|remove", sounds / "bell.mp3", true},
        {"plugin:fs|remove", m_root / "elsewhere", false},
        {"plugin:fs|copy_file", sounds / "copy.mp3", true},
        {"plugin:fs|read_file", sounds / "bell.mp3", true},
        {"plugin:fs|read_dir", sounds, true},
        // Commands without a path scope of their own have only the empty
        // global scope of the file-system plugin.
        {"plugin:fs|read_text_file", sounds / "bell.mp3", false},
        // Escapes: "..", and a path that is written inside but leads out.
        {"plugin:fs|exists", m_app_data / ".." / "elsewhere" / "x.mp3", false},
        {"plugin:fs|write_file", temp / ".." / ".." / "x.mp3", false},
        {"plugin:fs|exists", m_app_data / "sounds" / ".." / "temp" / "x", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(path_allowed(c.command, c.path), c.allowed) << c.command << " " << c.path;
    }
}

TEST_F(CapabilityTable, LinkOutOfTheFolderIsRefused) {
    fs::create_directory_symlink(m_root / "elsewhere", m_app_data / "temp" / "out");
    EXPECT_FALSE(path_allowed("plugin:fs|write_file", m_app_data / "temp" / "out" / "x.mp3"));
    EXPECT_FALSE(path_allowed("plugin:fs|exists", m_app_data / "temp" / "out"));
    // A link that stays inside the folder is fine.
    fs::create_directory_symlink(m_app_data / "sounds", m_app_data / "temp" / "in");
    EXPECT_TRUE(path_allowed("plugin:fs|read_file", m_app_data / "temp" / "in" / "bell.mp3"));
}

TEST_F(CapabilityTable, CommandsOutsideTheTableAreRefused) {
    for (const std::string command :
         {"plugin:fs|write_text_file", "plugin:fs|rename", "plugin:window|hide",
          "plugin:window|set_size", "plugin:shell|execute", "plugin:fs", "plugin:|exists"}) {
        auto scope = shell::check_plugin_call(m_table, main_page, command);
        ASSERT_FALSE(scope) << command;
        EXPECT_NE(scope.error().find(command), std::string::npos) << scope.error();
        EXPECT_NE(scope.error().find("not allowed"), std::string::npos) << scope.error();
    }
}

TEST_F(CapabilityTable, HttpReachesAnyWebAddress) {
    for (const std::string command :
         {"plugin:http|fetch", "plugin:http|fetch_send", "plugin:http|fetch_read_body",
          "plugin:http|fetch_cancel", "plugin:http|fetch_cancel_body"}) {
        EXPECT_TRUE(url_allowed(command, TZ_API_DOMAIN "/api/version")) << command;
        EXPECT_TRUE(url_allowed(command, "http://127.0.0.1:53270/version")) << command;
        EXPECT_TRUE(url_allowed(command, "http://example.org/")) << command;
        EXPECT_TRUE(url_allowed(command, "https://example.org/a/b?c=d")) << command;
        EXPECT_FALSE(url_allowed(command, "file:///etc/passwd")) << command;
        EXPECT_FALSE(url_allowed(command, "ftp://example.org/")) << command;
    }
}

TEST_F(CapabilityTable, OpenerOpensMailPhoneAndWebAddressesOnly) {
    struct Case {
        std::string url;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"mailto:info@sodrin.com.tr", true},
        {"tel:+902120000000", true},
        {TZ_MAKER_SITE_URL, true},
        {TZ_PARTNER_SITE_URL, true},
        {TZ_MAKER_SITE_URL "/iletisim", true},
        {TZ_API_DOMAIN "/download/setup.exe", true},
        {"file:///etc/passwd", false},
        {"file:///home", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(url_allowed("plugin:opener|open_url", c.url), c.allowed) << c.url;
    }
}

TEST_F(CapabilityTable, OtherWindowsAndRemotePagesAreRefusedEverything) {
    const shell::Caller other_window{
        .window_label = "settings", .origin = "app://localhost", .is_local = true};
    const shell::Caller remote_page{
        .window_label = "main", .origin = "https://example.org", .is_local = false};
    for (const auto& key : allowed_keys) {
        EXPECT_TRUE(shell::check_plugin_call(m_table, main_page, key)) << key;
        auto from_other = shell::check_plugin_call(m_table, other_window, key);
        ASSERT_FALSE(from_other) << key;
        EXPECT_NE(from_other.error().find("window settings"), std::string::npos)
            << from_other.error();
        auto from_remote = shell::check_plugin_call(m_table, remote_page, key);
        ASSERT_FALSE(from_remote) << key;
        EXPECT_NE(from_remote.error().find("remote"), std::string::npos) << from_remote.error();
    }
}

}  // namespace
