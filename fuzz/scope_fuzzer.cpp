// The capability scope decides which files and addresses the page's calls
// may reach. The input is split at its first NUL byte: before it a path (or
// an address), after it a glob pattern and a text, split at the next NUL.
// A path is tried in a real folder tree with links that lead out of the
// application-data folder, round in a loop and back up; a relative path is
// taken inside that tree.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/context.hpp"
#include "fake_app.hpp"
#include "fuzz_check.hpp"
#include "shell/scope.hpp"

namespace {

namespace fs = std::filesystem;

struct Tree {
    tz_test::TempDir root;
    fs::path app_data;  // as written, below a link
    fs::path app_data_resolved;

    Tree() {
        const fs::path real = root.path() / "home" / "data" / "app";
        fs::create_directories(real / "sounds" / "old");
        fs::create_directories(root.path() / "home" / "data" / "app-other");
        fs::create_directories(root.path() / "secret");
        fs::create_symlink(root.path() / "home", root.path() / "linked-home");
        fs::create_symlink("/", real / "to-root");
        fs::create_symlink("../../../secret", real / "to-secret");
        fs::create_symlink("loop", real / "loop");
        fs::create_symlink("..", real / "up");
        fs::create_symlink("sounds", real / "in");
        fs::create_symlink("missing", real / "dangling");
        app_data = root.path() / "linked-home" / "data" / "app";
        app_data_resolved = fs::canonical(real);
    }
};

bool is_normal_absolute(const fs::path& path) {
    if (!path.is_absolute()) {
        return false;
    }
    for (const auto& part : path.relative_path()) {
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
    }
    return true;
}

bool is_within(const fs::path& path, const fs::path& folder) {
    auto inner = path.begin();
    for (auto outer = folder.begin(); outer != folder.end(); ++outer, ++inner) {
        if (inner == path.end() || *inner != *outer) {
            return false;
        }
    }
    return true;
}

// '*' is any run of characters, every other character itself: the plain
// dynamic-programming answer, to hold the matcher to.
bool reference_glob(std::string_view pattern, std::string_view text) {
    std::vector<char> row(text.size() + 1, 0);
    row[0] = 1;
    for (const char p : pattern) {
        std::vector<char> next(text.size() + 1, 0);
        if (p == '*') {
            char any = 0;
            for (std::size_t t = 0; t <= text.size(); ++t) {
                any = static_cast<char>(any | row[t]);
                next[t] = any;
            }
        } else {
            for (std::size_t t = 1; t <= text.size(); ++t) {
                next[t] = static_cast<char>(row[t - 1] && text[t - 1] == p);
            }
        }
        row = std::move(next);
    }
    return row[text.size()] != 0;
}

void check_path(const Tree& tree, std::string_view input) {
    std::string path(input);
    if (!path.starts_with('/')) {
        path = (tree.root.path() / path).string();
    }
    for (const auto last : {shell::LastLink::follow, shell::LastLink::keep}) {
        if (const auto resolved = shell::resolve_for_scope(path, last)) {
            tz_fuzz::require(is_normal_absolute(*resolved), "a resolved path with dots in it");
        }
        const std::vector<std::string> allow = {"$APPDATA/**"};
        if (const auto inside = shell::scoped_path(allow, {}, tree.app_data, path, last)) {
            tz_fuzz::require(is_within(*inside, tree.app_data_resolved),
                             "a path outside the application-data folder passed its scope");
        }
        const std::vector<std::string> deny = {"$APPDATA/sounds/**", "**/*.db"};
        if (const auto allowed = shell::scoped_path(allow, deny, tree.app_data, path, last)) {
            tz_fuzz::require(!is_within(*allowed, tree.app_data_resolved / "sounds"),
                             "a denied folder passed its scope");
            tz_fuzz::require(allowed->extension() != ".db", "a denied name passed its scope");
        }
    }
}

void check_url(const shell::CallScope& opener, std::string_view url) {
    if (shell::url_in_scope(opener, url)) {
        tz_fuzz::require(url.starts_with("mailto:") || url.starts_with("tel:") ||
                             url.starts_with("http://") || url.starts_with("https://"),
                         "the opener may open an address of another scheme");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Tree tree;
    static const shell::CallScope opener = [] {
        const auto scope = shell::check_plugin_call(
            config::capability_table(),
            shell::Caller{.window_label = "main", .origin = "app://localhost", .is_local = true},
            "plugin:opener|open_url");
        tz_fuzz::require(scope.has_value(), "the opener is not granted to the main window");
        return *scope;
    }();

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto first_nul = input.find('\0');
    const std::string_view subject = input.substr(0, first_nul);
    check_path(tree, subject);
    check_url(opener, subject);

    if (first_nul != std::string_view::npos) {
        const std::string_view rest = input.substr(first_nul + 1);
        const auto second_nul = rest.find('\0');
        const std::string_view pattern = rest.substr(0, second_nul);
        const std::string_view text =
            second_nul == std::string_view::npos ? std::string_view() : rest.substr(second_nul + 1);
        tz_fuzz::require(shell::glob_matches(pattern, text) == reference_glob(pattern, text),
                         "the glob matcher disagrees with the plain definition");
    }
    return 0;
}
