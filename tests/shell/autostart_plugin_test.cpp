// Start at login through the XDG autostart entry, in a temporary
// configuration folder.

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "../../src/shell/plugins/autostart_entry.hpp"
#include "fake_app.hpp"
#include "shell/app.hpp"
#include "shell/plugins.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Json;

// A minimal application whose identifier a test can choose, since the plugin names its entry file
// after it. The other members give neutral answers: emitting succeeds, there is no window and the
// data folder is an error.
class IdentifiedApp final : public shell::AppHandle {
public:
    explicit IdentifiedApp(std::string identifier) {
        m_context.identifier = std::move(identifier);
        m_context.product_name = "Tavrel Zil";
    }
    shell::Result<void> emit(std::string_view /*event*/, const Json& /*payload*/) override {
        return {};
    }
    void exit(int /*code*/) override {}
    [[nodiscard]] shell::Result<fs::path> app_data_dir() const override {
        return shell::fail("unused");
    }
    shell::Window* window(std::string_view /*label*/) override { return nullptr; }
    [[nodiscard]] const shell::Context& context() const override { return m_context; }
    shell::StateRegistry& state() override { return m_state; }

private:
    shell::Context m_context;
    shell::StateRegistry m_state;
};

// Points XDG_CONFIG_HOME at a temporary folder for the length of a test, so that the user's real
// autostart entries are not touched.
class Autostart : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
            // Copied into a string because setenv may invalidate the pointer from getenv. The
            // optional keeps a variable that was unset apart from one that was empty.
            m_saved = old;
        }
        setenv("XDG_CONFIG_HOME", m_config.path().c_str(), 1);
    }
    void TearDown() override {
        if (m_saved) {
            setenv("XDG_CONFIG_HOME", m_saved->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
    }

    // Turns the callback into a return value. This relies on the plugin answering before invoke
    // returns; if it has not, the call counts as failed with "no answer".
    shell::Result<Json> call(const std::string& command, shell::AppHandle& app) {
        std::optional<shell::Result<Json>> answer;
        const shell::Responder responder(
            [&answer](shell::Result<Json> result) { answer = std::move(result); });
        m_plugin->invoke(app, {command, Json::object(), {"main", "app://localhost", true}, {}},
                         responder);
        if (!answer) {
            return shell::fail("no answer");
        }
        return *answer;
    }

    // The file name is m_app's identifier plus ".desktop", so the two must be changed together.
    fs::path entry() const { return m_config.path() / "autostart" / "com.sodrin.zil.desktop"; }

    tz_test::TempDir m_config;
    std::optional<std::string> m_saved;
    IdentifiedApp m_app{"com.sodrin.zil"};
    std::shared_ptr<shell::Plugin> m_plugin = shell::autostart_plugin();
};

TEST_F(Autostart, EnableWritesAnEntryForTheRunningProgramAndDisableRemovesIt) {
    ASSERT_NE(m_plugin, nullptr);
    auto before = call("is_enabled", m_app);
    ASSERT_TRUE(before) << before.error();
    EXPECT_EQ(*before, false);

    auto enabled = call("enable", m_app);
    ASSERT_TRUE(enabled) << enabled.error();
    EXPECT_TRUE(enabled->is_null());
    ASSERT_TRUE(fs::exists(entry()));
    EXPECT_EQ(call("is_enabled", m_app).value(), true);

    // Reads the entry with GLib's own parsers instead of comparing text, so the test doesn't
    // depend on how the path is quoted.
    GKeyFile* file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(file, entry().c_str(), G_KEY_FILE_NONE, nullptr));
    gchar* type = g_key_file_get_string(file, "Desktop Entry", "Type", nullptr);
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    ASSERT_NE(exec, nullptr);
    EXPECT_STREQ(type, "Application");
    gint argc = 0;
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(exec, &argc, &argv, nullptr));
    EXPECT_EQ(argc, 1) << "no start arguments";
    // The running program is the test binary, and the link in /proc gives its resolved path.
    EXPECT_EQ(fs::path(argv[0]), fs::read_symlink("/proc/self/exe"));
    g_strfreev(argv);
    g_free(exec);
    g_free(type);
    g_key_file_free(file);

    // Enabling again keeps one entry; disabling twice is no error.
    ASSERT_TRUE(call("enable", m_app));
    // The distance from the first directory entry to the end iterator is the number of files in
    // the folder.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(entry().parent_path()), fs::directory_iterator()), 1);
    ASSERT_TRUE(call("disable", m_app));
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_EQ(call("is_enabled", m_app).value(), false);
    EXPECT_TRUE(call("disable", m_app));
}

TEST_F(Autostart, AnEntrySwitchedOffByTheSessionCountsAsDisabled) {
    fs::create_directories(entry().parent_path());
    for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        // Opening the stream empties the file, so only one of the two switches is in it at a time.
        // The temporary stream closes at the end of the statement, before is_enabled reads the
        // file. The file exists both times, so its content has to decide.
        std::ofstream(entry()) << "[Desktop Entry]\nType=Application\nExec=/bin/true\n"
                               << line << "\n";
        EXPECT_EQ(call("is_enabled", m_app).value(), false) << line;
    }
}

TEST_F(Autostart, AnIdentifierThatIsNoFileNameIsRefused) {
    // Joined to the autostart folder, "../evil" would name evil.desktop one level above it.
    // is_enabled must fail as well, not answer false.
    for (const char* identifier : {"", "..", "../evil", "a/b"}) {
        IdentifiedApp app(identifier);
        EXPECT_FALSE(call("enable", app)) << identifier;
        EXPECT_FALSE(call("is_enabled", app)) << identifier;
    }
    EXPECT_FALSE(fs::exists(m_config.path() / "evil.desktop"));
    // Shows that the refusal comes before the folder is created.
    EXPECT_FALSE(fs::exists(m_config.path() / "autostart"));
}

TEST(AutostartExec, ProgramPathsSurviveTheEntryQuoting) {
    // Beyond the plain path, these contain a blank, a double quote, the shell's $ and backquote,
    // and a backslash.
    const std::vector<std::string> programs = {"/usr/bin/tavrel-zil", "/opt/Tavrel Zil/zil",
                                               "/opt/a\"b/zil", "/opt/$HOME`x`/zil",
                                               "/opt/back\\slash/zil"};
    for (const std::string& program : programs) {
        // A backslash is an escape character to the key file and to the argument parser, so it has
        // to be written in a form that leaves exactly one after both passes.
        const std::string value = shell::autostart_detail::exec_value(program);
        // Read back the way a session reads the entry: the key file's string
        // escapes first, then the argument quoting.
        GKeyFile* file = g_key_file_new();
        const std::string text = "[Desktop Entry]\nExec=" + value + "\n";
        ASSERT_TRUE(
            g_key_file_load_from_data(file, text.c_str(), text.size(), G_KEY_FILE_NONE, nullptr));
        gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        ASSERT_NE(exec, nullptr) << value;
        gint argc = 0;
        gchar** argv = nullptr;
        ASSERT_TRUE(g_shell_parse_argv(exec, &argc, &argv, nullptr)) << exec;
        // Without quoting, the blank in the second path would split it into two arguments.
        EXPECT_EQ(argc, 1) << exec;
        EXPECT_EQ(std::string(argv[0]), program) << exec;
        g_strfreev(argv);
        g_free(exec);
        g_key_file_free(file);
    }
}

}  // namespace
