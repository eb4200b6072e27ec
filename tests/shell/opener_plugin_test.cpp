// The URL opener with the desktop's real launcher. The test installs its own
// default handler for web addresses and text files, a script that records
// what it was started with, so that a launch is seen without a browser.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fake_app.hpp"
#include "shell/plugins.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Json;

// The opener's global scope and the maker's address (scope 1).
shell::CallScope opener_scope() {
    shell::CallScope scope;
    for (const char* pattern :
         {"mailto:*", "tel:*", "http://*", "https://*", "http://127.0.0.1:53270/**"}) {
        scope.allow.push_back(Json{{"url", pattern}});
    }
    return scope;
}

// A missing file reads as empty text, because the stream then has nothing to give. Callers can
// poll it before the file exists.
std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Opener : public ::testing::Test {
protected:
    // The desktop folders are read once per process, so the stand-in desktop
    // is set up once, before anything asks the launcher.
    static void SetUpTestSuite() {
        // Held by a static pointer because all tests of the suite share the folder, and its life
        // is tied to the suite's set-up and tear-down.
        s_root = new tz_test::TempDir();
        const fs::path root = s_root->path();
        fs::create_directories(root / "data" / "applications");
        fs::create_directories(root / "config");
        fs::create_directories(root / "system");
        // The script appends its first argument and a newline to the file "launched", so one
        // launch leaves one line. The stream is closed before the script is used; Linux refuses to
        // execute a file that is still open for writing.
        const fs::path handler = root / "handler.sh";
        std::ofstream(handler) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '"
                               << (root / "launched").string() << "'\n";
        fs::permissions(handler, fs::perms::owner_all);
        // The launcher replaces %u with the address, which becomes the script's first argument.
        // MimeType declares what the entry can open, and the list written next makes it the
        // default for those types.
        std::ofstream(root / "data" / "applications" / "tz-test-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << handler.string()
            << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/"
               "mailto;text/plain;\n";
        std::ofstream(root / "config" / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/http=tz-test-browser.desktop\n"
               "x-scheme-handler/https=tz-test-browser.desktop\nx-scheme-handler/"
               "mailto=tz-test-browser.desktop\n"
               "text/plain=tz-test-browser.desktop\n";
        // text/plain has a default handler too, so a file address that slipped past the scope
        // would leave a trace in "launched".
        std::ofstream(root / "note.txt") << "a text file the desktop would open\n";
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        // The system folders point at an empty directory, so applications and defaults installed
        // on the machine cannot be picked instead of the script.
        setenv("XDG_DATA_DIRS", (root / "system").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root / "system").c_str(), 1);
        // With a desktop named here, GLib would look at that desktop's own default list before the
        // general one.
        unsetenv("XDG_CURRENT_DESKTOP");
    }

    static void TearDownTestSuite() {
        delete s_root;
        s_root = nullptr;
    }

    void SetUp() override {
        // GLib keeps the first answer for this folder. If something asked before the suite was set
        // up, the launcher works with the real desktop and could start real programs, so the test
        // is skipped.
        if (fs::path(g_get_user_data_dir()) != s_root->path() / "data") {
            GTEST_SKIP()
                << "the desktop folders were read before this test; run it in a process of its own";
        }
        fs::remove(launched());
    }

    // Static, so that the waiting conditions can use it without capturing anything.
    static fs::path launched() { return s_root->path() / "launched"; }

    shell::Result<Json> open_url(const std::string& url) {
        std::optional<shell::Result<Json>> answer;
        const shell::Responder responder(
            [&answer](shell::Result<Json> result) { answer = std::move(result); });
        m_plugin->invoke(
            m_app, {"open_url", {{"url", url}}, {"main", "app://localhost", true}, opener_scope()},
            responder);
        turn_loop_until([&] { return answer.has_value(); }, std::chrono::seconds(10));
        return answer ? *answer : shell::fail("no answer");
    }

    // Polls instead of blocking, because the awaited event may be a file written by another
    // process, which wakes no source in this loop. When nothing is ready it sleeps 10,000
    // microseconds, or 10 ms, between looks.
    template <class Predicate>
    static void turn_loop_until(Predicate done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) {
            if (!g_main_context_iteration(nullptr, FALSE)) {
                g_usleep(10'000);
            }
        }
    }

    static tz_test::TempDir* s_root;
    tz_test::FakeApp m_app;
    std::shared_ptr<shell::Plugin> m_plugin = shell::opener_plugin();
};

tz_test::TempDir* Opener::s_root = nullptr;

TEST_F(Opener, AddressesInTheScopeReachTheDefaultHandler) {
    ASSERT_NE(m_plugin, nullptr);
    const std::vector<std::string> urls = {"https://www.sodrin.com.tr/",
                                           "http://127.0.0.1:53270/Bell/TavrelZil.rar",
                                           "mailto:destek@example.com"};
    for (const std::string& url : urls) {
        // Each address must be compared with its own launch, so the record of the one before is
        // removed.
        fs::remove(launched());
        auto answer = open_url(url);
        ASSERT_TRUE(answer) << url << ": " << answer.error();
        EXPECT_TRUE(answer->is_null());
        // The command can be answered before the script has written. The shell creates the file
        // when it opens the redirection, before printf fills it, so existence alone is not enough.
        turn_loop_until([] { return fs::exists(launched()) && !read_text(launched()).empty(); },
                        std::chrono::seconds(5));
        // The address has to arrive byte for byte; the newline comes from the script.
        EXPECT_EQ(read_text(launched()), url + "\n");
    }
}

TEST_F(Opener, AddressesOutsideTheScopeAreRefusedWithoutLaunching) {
    const std::string note = "file://" + (s_root->path() / "note.txt").string();
    for (const std::string& url :
         {note, std::string("javascript:alert(1)"), std::string("ftp://127.0.0.1/x"),
          std::string(" https://leading.blank/")}) {
        auto answer = open_url(url);
        ASSERT_FALSE(answer) << url;
        EXPECT_NE(answer.error().find("not allowed"), std::string::npos) << answer.error();
    }
    // Give a wrongly started handler time to show up.
    turn_loop_until([] { return fs::exists(launched()); }, std::chrono::milliseconds(500));
    EXPECT_FALSE(fs::exists(launched()));

    std::optional<shell::Result<Json>> answer;
    const shell::Responder responder(
        [&answer](shell::Result<Json> result) { answer = std::move(result); });
    m_plugin->invoke(m_app,
                     {"open_url", {{"url", 5}}, {"main", "app://localhost", true}, opener_scope()},
                     responder);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
}

}  // namespace

namespace {

// Showing a file goes to the file manager over the session bus. The test
// (run under its own session bus) stands in for the file manager.
class RevealItem : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
            GTEST_SKIP() << "no session bus";
        }
        m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(m_bus, nullptr);
        static const char* xml =
            "<node><interface name='org.freedesktop.FileManager1'>"
            "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' "
            "direction='in'/></method>"
            "</interface></node>";
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {&RevealItem::on_call, nullptr, nullptr, {}};
        m_registration =
            g_dbus_connection_register_object(m_bus, "/org/freedesktop/FileManager1",
                                              info->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(info);
        GVariant* reply = g_dbus_connection_call_sync(
            m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName",
            g_variant_new("(su)", "org.freedesktop.FileManager1", 4U /* do not queue */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        ASSERT_NE(reply, nullptr);
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        if (result != 1 /* primary owner */) {
            GTEST_SKIP() << "a file manager already serves this bus";
        }
    }

    void TearDown() override {
        // gtest runs TearDown even when SetUp skipped or failed, so the connection may be null and
        // the registration 0.
        if (m_bus != nullptr) {
            if (m_registration != 0) {
                g_dbus_connection_unregister_object(m_bus, m_registration);
            }
            g_object_unref(m_bus);
        }
    }

    static void on_call(GDBusConnection* /*unused*/, const gchar* /*unused*/,
                        const gchar* /*unused*/, const gchar* /*unused*/, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<RevealItem*>(data);
        if (g_strcmp0(method, "ShowItems") == 0) {
            GVariantIter* uris = nullptr;
            const gchar* startup = nullptr;
            g_variant_get(parameters, "(as&s)", &uris, &startup);
            const gchar* uri = nullptr;
            while (g_variant_iter_next(uris, "&s", &uri) != 0) {
                self->m_shown.emplace_back(uri);
            }
            g_variant_iter_free(uris);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    shell::Result<Json> reveal(const std::string& path) {
        std::optional<shell::Result<Json>> answer;
        const shell::Responder responder(
            [&answer](shell::Result<Json> result) { answer = std::move(result); });
        m_plugin->invoke(
            m_app, {"reveal_item_in_dir", {{"path", path}}, {"main", "app://localhost", true}, {}},
            responder);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!answer && std::chrono::steady_clock::now() < end) {
            g_main_context_iteration(nullptr, TRUE);
        }
        return answer ? *answer : shell::fail("no answer");
    }

    GDBusConnection* m_bus = nullptr;
    guint m_registration = 0;
    std::vector<std::string> m_shown;
    tz_test::FakeApp m_app;
    std::shared_ptr<shell::Plugin> m_plugin = shell::opener_plugin();
};

TEST_F(RevealItem, AskTheFileManagerToShowTheItem) {
    const tz_test::TempDir folder;
    const fs::path sound = folder.path() / "zil sesi.mp3";
    std::ofstream(sound) << "x";
    auto answer = reveal(sound.string());
    ASSERT_TRUE(answer) << answer.error();
    gchar* expected = g_filename_to_uri(sound.c_str(), nullptr, nullptr);
    EXPECT_EQ(m_shown, std::vector<std::string>{expected});
    g_free(expected);

    EXPECT_FALSE(reveal((folder.path() / "missing.mp3").string()));
    EXPECT_FALSE(reveal("relative/zil.mp3"));
    EXPECT_EQ(m_shown.size(), 1U);
}

}  // namespace
