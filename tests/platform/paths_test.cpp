/*
 * Checks how the data and cache folders of an application are derived from XDG_DATA_HOME,
 * XDG_CACHE_HOME and HOME. A table gives the three variables and the expected results, and each
 * row runs with the environment changed by guard objects that put the old values back. The
 * environment belongs to the whole process, so this restoring is what keeps one row from affecting
 * the next.
 */
#include "platform/paths.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or clears one environment variable for the life of the object.
class ScopedVariable {
public:
    // The old value is copied into a string at once, because the pointer from getenv may no longer
    // hold after setenv or unsetenv.
    ScopedVariable(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            // No value removes the variable, which is a different state from an empty one. The
            // cases below need both.
            unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }
    // A copy would restore the variable a second time, perhaps after another guard had changed it.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the callers here pass string
    // literals.
    const char* m_name;
    // Nothing here means the variable was not set before, so the destructor removes it instead of
    // leaving it empty.
    std::optional<std::string> m_old;
};

TEST(PlatformPaths, FoldersFollowTheBaseDirectoryRules) {
    struct Case {
        const char* what;
        std::optional<std::string> data_home;
        std::optional<std::string> cache_home;
        std::optional<std::string> home;
        std::optional<std::string> data;   // nothing: no folder
        std::optional<std::string> cache;  // nothing: no folder
    };
    // For the first three values nothing means the variable is unset. A relative value such as
    // "data" counts as unset, so that row gives the same folders as the row without the variables.
    const auto cases = std::to_array<Case>({
        {"the variables name the folders", "/x/data", "/x/cache", "/home/u",
         "/x/data/com.example.app", "/x/cache/com.example.app"},
        {"without the variables the folders are under the home folder", std::nullopt, std::nullopt,
         "/home/u", "/home/u/.local/share/com.example.app", "/home/u/.cache/com.example.app"},
        {"relative values are ignored", "data", "cache", "/home/u",
         "/home/u/.local/share/com.example.app", "/home/u/.cache/com.example.app"},
        {"empty values are ignored", "", "", "/home/u", "/home/u/.local/share/com.example.app",
         "/home/u/.cache/com.example.app"},
        {"the variables need no home folder", "/x/data", "/x/cache", std::nullopt,
         "/x/data/com.example.app", "/x/cache/com.example.app"},
        {"without a home folder there is none", std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt},
        {"a relative home folder is none", std::nullopt, std::nullopt, "home/u", std::nullopt,
         std::nullopt},
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The guards live for one pass of the loop and also restore when a failed ASSERT leaves
        // the test early.
        const ScopedVariable data_home("XDG_DATA_HOME", c.data_home);
        const ScopedVariable cache_home("XDG_CACHE_HOME", c.cache_home);
        const ScopedVariable home("HOME", c.home);

        const auto data = platform::app_data_dir("com.example.app");
        const auto cache = platform::app_cache_dir("com.example.app");
        if (c.data) {
            ASSERT_TRUE(data) << data.error();
            EXPECT_EQ(data->string(), *c.data);
        } else {
            ASSERT_FALSE(data);
            EXPECT_EQ(data.error(), "no home directory found");
        }
        if (c.cache) {
            ASSERT_TRUE(cache) << cache.error();
            EXPECT_EQ(cache->string(), *c.cache);
        } else {
            ASSERT_FALSE(cache);
            EXPECT_EQ(cache.error(), "no home directory found");
        }
    }
}

}  // namespace
