// Start at login through an XDG autostart entry: the desktop session starts
// every program that has an entry in $XDG_CONFIG_HOME/autostart. The entry
// names the running executable (the installed one after an upgrade) and no
// arguments. Nothing in the program switches it on; the page may.

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "autostart_entry.hpp"
#include "shell/app.hpp"
#include "shell/plugins.hpp"

namespace shell {

namespace autostart_detail {

// The Exec key holds the program as one quoted argument. The argument
// quoting escapes '"', '`', '$' and '\' with a backslash; the key file's
// string escaping is applied on top of it, so every backslash is doubled
// again; a literal '%' is written "%%".
std::string exec_value(const std::string& program) {
    std::string quoted = "\"";
    for (const char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '%') {
            quoted += "%%";
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    std::string escaped;
    for (const char c : quoted) {
        escaped += c;
        if (c == '\\') {
            escaped += '\\';
        }
    }
    return escaped;
}

}  // namespace autostart_detail

namespace {

using autostart_detail::exec_value;

namespace fs = std::filesystem;

// The environment is read at each call rather than through GLib's cached
// folders, so that a changed XDG_CONFIG_HOME takes effect at once.
Result<fs::path> autostart_dir() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
        return fs::path(config) / "autostart";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        return fs::path(home) / ".config" / "autostart";
    }
    return fail("no configuration folder: neither XDG_CONFIG_HOME nor HOME is set");
}

Result<fs::path> entry_path(const AppHandle& app) {
    const std::string& identifier = app.context().identifier;
    // The identifier becomes a file name; one that could leave the folder is
    // refused instead of written somewhere else.
    if (identifier.empty() || identifier == "." || identifier == ".." ||
        identifier.find('/') != std::string::npos) {
        return fail("the application identifier is not a valid file name");
    }
    return TRY(autostart_dir()) / (identifier + ".desktop");
}

// The file the running process was started from. When a package upgrade
// replaced it while the program runs, the kernel names the old file
// "PATH (deleted)"; the installed program is then the new file at PATH, and
// that is what the session must start at the next login.
Result<fs::path> running_program() {
    std::error_code error;
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return fail("cannot find the running executable: " + error.message());
    }
    constexpr std::string_view replaced = " (deleted)";
    const std::string& text = program.native();
    if (text.ends_with(replaced) && !fs::exists(program, error)) {
        program = text.substr(0, text.size() - replaced.size());
    }
    return program;
}

// A desktop-entry string value may not hold a line break.
std::string single_line(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

Result<void> enable(const AppHandle& app) {
    const fs::path path = TRY(entry_path(app));
    const fs::path program = TRY(running_program());
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) {
        return fail("cannot create " + path.parent_path().string() + ": " + error.message());
    }

    const std::string& product = app.context().product_name;
    const std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.0\n"
        "Name=" +
        single_line(product.empty() ? app.context().identifier : product) +
        "\n"
        "Exec=" +
        exec_value(program.string()) +
        "\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";

    // Written beside the entry and renamed over it, so that a session
    // starting meanwhile never reads half an entry.
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << entry;
        out.close();
        if (!out) {
            fs::remove(temporary, error);
            return fail("cannot write " + temporary.string());
        }
    }
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        return fail("cannot write " + path.string() + ": " + error.message());
    }
    return {};
}

Result<void> disable(const AppHandle& app) {
    const fs::path path = TRY(entry_path(app));
    std::error_code error;
    fs::remove(path, error);
    if (error) {
        return fail("cannot remove " + path.string() + ": " + error.message());
    }
    return {};
}

// An entry counts when it exists and the session would start it: the
// session's own settings switch an entry off with Hidden or
// X-GNOME-Autostart-enabled instead of removing it.
Result<bool> is_enabled(const AppHandle& app) {
    const fs::path path = TRY(entry_path(app));
    GKeyFile* file = g_key_file_new();
    const bool loaded =
        g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr) != FALSE;
    bool enabled = false;
    if (loaded) {
        const char* group = G_KEY_FILE_DESKTOP_GROUP;
        const bool hidden =
            g_key_file_get_boolean(file, group, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr) != FALSE;
        const bool switched_off =
            g_key_file_has_key(file, group, "X-GNOME-Autostart-enabled", nullptr) != FALSE &&
            g_key_file_get_boolean(file, group, "X-GNOME-Autostart-enabled", nullptr) == FALSE;
        enabled = !hidden && !switched_off;
    }
    g_key_file_free(file);
    return enabled;
}

class AutostartPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view key() const override { return "autostart"; }

    void invoke(AppHandle& app, const PluginCall& call, const Responder& responder) override {
        m_commands.run(app, call, responder);
    }

private:
    const CommandTable m_commands{
        "autostart",
        {
            {"enable", immediate([](AppHandle& app, const PluginCall&) -> Result<Json> {
                 TRY(enable(app));
                 return Json(nullptr);
             })},
            {"disable", immediate([](AppHandle& app, const PluginCall&) -> Result<Json> {
                 TRY(disable(app));
                 return Json(nullptr);
             })},
            {"is_enabled", immediate([](AppHandle& app, const PluginCall&) -> Result<Json> {
                 return Json(TRY(is_enabled(app)));
             })},
        }};
};

}  // namespace

std::shared_ptr<Plugin> autostart_plugin() {
    return std::make_shared<AutostartPlugin>();
}

}  // namespace shell
