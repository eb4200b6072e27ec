// The URL opener with the desktop's real launcher. The test installs its own
// default handler for web addresses and text files, a script that records
// what it was started with, so that a launch is seen without a browser.

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Opener : public ::testing::Test {
protected:
    // The desktop folders are read once per process, so the stand-in desktop
    // is set up once, before anything asks the launcher.
    static void SetUpTestSuite() {
        s_root = new tz_test::TempDir();
        const fs::path root = s_root->path();
        fs::create_directories(root / "data" / "applications");
        fs::create_directories(root / "config");
        fs::create_directories(root / "system");
        const fs::path handler = root / "handler.sh";
        std::ofstream(handler) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (root / "launched").string() << "'\n";
        fs::permissions(handler, fs::perms::owner_all);
        std::ofstream(root / "data" / "applications" / "tz-test-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << handler.string()
            << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;text/plain;\n";
        std::ofstream(root / "config" / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/http=tz-test-browser.desktop\n"
               "x-scheme-handler/https=tz-test-browser.desktop\nx-scheme-handler/mailto=tz-test-browser.desktop\n"
               "text/plain=tz-test-browser.desktop\n";
        std::ofstream(root / "note.txt") << "a text file the desktop would open\n";
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root / "system").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root / "system").c_str(), 1);
        unsetenv("XDG_CURRENT_DESKTOP");
    }

    static void TearDownTestSuite() {
        delete s_root;
        s_root = nullptr;
    }

    void SetUp() override {
        if (fs::path(g_get_user_data_dir()) != s_root->path() / "data") {
            GTEST_SKIP() << "the desktop folders were read before this test; run it in a process of its own";
        }
        fs::remove(launched());
    }

    static fs::path launched() { return s_root->path() / "launched"; }

    shell::Result<Json> open_url(const std::string& url) {
        std::optional<shell::Result<Json>> answer;
        shell::Responder responder([&answer](shell::Result<Json> result) { answer = std::move(result); });
        m_plugin->invoke(m_app, {"open_url", {{"url", url}}, {"main", "app://localhost", true}, opener_scope()},
                         responder);
        turn_loop_until([&] { return answer.has_value(); }, std::chrono::seconds(10));
        return answer ? *answer : shell::fail("no answer");
    }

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
                                           "http://127.0.0.1:53270/Bell/TavrelZil.rar", "mailto:destek@example.com"};
    for (const std::string& url : urls) {
        fs::remove(launched());
        auto answer = open_url(url);
        ASSERT_TRUE(answer) << url << ": " << answer.error();
        EXPECT_TRUE(answer->is_null());
        turn_loop_until([] { return fs::exists(launched()) && !read_text(launched()).empty(); },
                        std::chrono::seconds(5));
        EXPECT_EQ(read_text(launched()), url + "\n");
    }
}

TEST_F(Opener, AddressesOutsideTheScopeAreRefusedWithoutLaunching) {
    const std::string note = "file://" + (s_root->path() / "note.txt").string();
    for (const std::string& url : {note, std::string("javascript:alert(1)"), std::string("ftp://127.0.0.1/x"),
                                  std::string(" https://leading.blank/")}) {
        auto answer = open_url(url);
        ASSERT_FALSE(answer) << url;
        EXPECT_NE(answer.error().find("not allowed"), std::string::npos) << answer.error();
    }
    // Give a wrongly started handler time to show up.
    turn_loop_until([] { return fs::exists(launched()); }, std::chrono::milliseconds(500));
    EXPECT_FALSE(fs::exists(launched()));

    std::optional<shell::Result<Json>> answer;
    shell::Responder responder([&answer](shell::Result<Json> result) { answer = std::move(result); });
    m_plugin->invoke(m_app, {"open_url", {{"url", 5}}, {"main", "app://localhost", true}, opener_scope()},
                     responder);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
}

}  // namespace
