#include "shell/scope.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ScopeFolder : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("tz-scope-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_root);
        // Brackets and a star in the folder name must be taken literally.
        m_app_data = m_root / "data [*]" / "com.sodrin.zil";
        fs::create_directories(m_app_data / "sounds");
        fs::create_directories(m_root / "outside");
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path m_root;
    fs::path m_app_data;
};

TEST_F(ScopeFolder, PathPatterns) {
    struct Case {
        std::string pattern;
        fs::path path;
        bool matches;
    };
    const fs::path sounds = m_app_data / "sounds";
    const std::vector<Case> cases = {
        {"$APPDATA/**", m_app_data, true},
        {"$APPDATA/**", sounds / "a" / "b" / "c.mp3", true},
        {"$APPDATA/**", m_root / "outside" / "x", false},
        {"$APPDATA/*", sounds, true},
        {"$APPDATA/*", sounds / "x.mp3", false},
        {"$APPDATA/sounds/*.mp3", sounds / "x.mp3", true},
        {"$APPDATA/sounds/*.mp3", sounds / "x.wav", false},
        {"$APPDATA/sounds/*.mp3", sounds / "a" / "x.mp3", false},
        {"$APPDATA/**/*.mp3", sounds / "a" / "x.mp3", true},
        {"$APPDATAX/**", m_app_data / "x", false},
        {"**", "/etc/passwd", true},
        {"**", "/", true},
        {m_root.string() + "/outside/**", m_root / "outside" / "x", true},
        // A relative pattern names nothing.
        {"outside/**", m_root / "outside" / "x", false},
    };
    for (const auto& c : cases) {
        auto resolved = shell::resolve_for_scope(c.path.string());
        ASSERT_TRUE(resolved) << c.path;
        EXPECT_EQ(shell::path_matches(c.pattern, m_app_data, *resolved), c.matches)
            << c.pattern << " " << c.path;
    }
}

TEST_F(ScopeFolder, GlobCharactersOfTheFolderAreLiteral) {
    // "data [*]" would match "data [x]" if the folder were taken as a pattern.
    const fs::path look_alike = m_root / "data [x]" / "com.sodrin.zil" / "f";
    fs::create_directories(look_alike.parent_path());
    auto resolved = shell::resolve_for_scope(look_alike.string());
    ASSERT_TRUE(resolved);
    EXPECT_FALSE(shell::path_matches("$APPDATA/**", m_app_data, *resolved));
}

TEST_F(ScopeFolder, ResolutionTakesOutDotsAndFollowsLinks) {
    EXPECT_EQ(shell::resolve_for_scope((m_app_data / "." / "sounds" / ".." / "x").string()),
              m_app_data / "x");
    EXPECT_EQ(shell::resolve_for_scope((m_app_data / ".." / ".." / "..").string()),
              m_root.parent_path());
    EXPECT_EQ(shell::resolve_for_scope("/../../etc"), fs::path("/etc"));
    // Missing components are kept, and ".." after them is taken lexically.
    EXPECT_EQ(shell::resolve_for_scope((m_app_data / "new" / "deeper" / ".." / "f").string()),
              m_app_data / "new" / "f");

    fs::create_directory_symlink(m_root / "outside", m_app_data / "link");
    EXPECT_EQ(shell::resolve_for_scope((m_app_data / "link" / "x.mp3").string()),
              m_root / "outside" / "x.mp3");
    // ".." after a link leaves the link's target, as the kernel does.
    EXPECT_EQ(shell::resolve_for_scope((m_app_data / "link" / ".." / "y").string()), m_root / "y");
    // A relative link resolves from the folder it lies in.
    fs::create_symlink("../../outside/z", m_app_data / "sounds" / "rel");
    EXPECT_EQ(shell::resolve_for_scope((m_app_data / "sounds" / "rel").string()),
              m_root / "data [*]" / "outside" / "z");
}

TEST_F(ScopeFolder, RelativeEmptyAndLoopingPathsResolveToNothing) {
    EXPECT_FALSE(shell::resolve_for_scope(""));
    EXPECT_FALSE(shell::resolve_for_scope("sounds/x.mp3"));
    EXPECT_FALSE(shell::resolve_for_scope("../x"));
    EXPECT_FALSE(shell::resolve_for_scope(std::string("/tmp/a\0b", 8)));
    fs::create_symlink(m_app_data / "loop-b", m_app_data / "loop-a");
    fs::create_symlink(m_app_data / "loop-a", m_app_data / "loop-b");
    EXPECT_FALSE(shell::resolve_for_scope((m_app_data / "loop-a" / "x").string()));
}

TEST_F(ScopeFolder, DenyWinsOverAllow) {
    const shell::CallScope scope{.allow = {"$APPDATA/**"}, .deny = {"$APPDATA/secret/**"}};
    EXPECT_TRUE(shell::path_in_scope(scope, m_app_data, (m_app_data / "sounds" / "a").string()));
    EXPECT_FALSE(shell::path_in_scope(scope, m_app_data, (m_app_data / "secret" / "a").string()));
    EXPECT_FALSE(
        shell::path_in_scope(scope, m_app_data, (m_app_data / "x" / ".." / "secret").string()));
}

TEST_F(ScopeFolder, UrlEntriesDoNotAdmitPaths) {
    const shell::CallScope scope{.allow = {shell::Json{{"url", "**"}}}, .deny = {}};
    EXPECT_FALSE(shell::path_in_scope(scope, m_app_data, (m_app_data / "x").string()));
    EXPECT_FALSE(shell::path_in_scope(shell::CallScope{}, m_app_data, (m_app_data / "x").string()));
}

TEST(UrlScope, PatternsMatchTheWholeAddress) {
    const shell::CallScope scope{.allow = {shell::Json{{"url", "http://127.0.0.1:53270/**"}},
                                           shell::Json{{"url", "mailto:*"}},
                                           shell::Json{{"url", "https://*"}}, "$APPDATA/**"},
                                 .deny = {shell::Json{{"url", "https://blocked.example/*"}}}};
    struct Case {
        std::string url;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:53270/api/version", true},
        {"http://127.0.0.1:53270/", true},
        {"http://127.0.0.1:53270", false},
        {"http://127.0.0.1:53270@evil.example/", false},
        {"http://127.0.0.1:532701/", false},
        {"mailto:someone@example.org", true},
        {"https://www.example.org/a/b", true},
        {"https://blocked.example/page", false},
        {"http://www.example.org/", false},
        {"file:///etc/passwd", false},
        // Path entries do not admit addresses.
        {"$APPDATA/x", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::url_in_scope(scope, c.url), c.allowed) << c.url;
    }
}

}  // namespace
