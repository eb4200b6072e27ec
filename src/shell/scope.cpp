#include "shell/scope.hpp"

#include <algorithm>
#include <system_error>

namespace shell {

namespace fs = std::filesystem;

namespace {

// Enough for any sane chain of links; a loop ends the resolution.
constexpr int max_link_hops = 40;

// Resolves the components of `rest` onto `base` (already resolved), the way
// the kernel walks a path: ".." goes to the parent of what was actually
// reached, and a link is replaced by its target before the walk goes on.
// Components below a missing one cannot be links and are kept as written.
// A link's target is walked by a nested call, at most max_link_hops deep.
// NOLINTNEXTLINE(misc-no-recursion)
std::optional<fs::path> walk(fs::path base, const fs::path& rest, int& hops) {
    for (const auto& part : rest) {
        const auto& text = part.native();
        if (text.empty() || text == "." || text == "/") {
            continue;
        }
        if (text == "..") {
            base = base.parent_path();
            continue;
        }
        fs::path next = base / part;
        std::error_code error;
        const auto status = fs::symlink_status(next, error);
        if (!error && fs::is_symlink(status)) {
            if (++hops > max_link_hops) {
                return std::nullopt;
            }
            const fs::path target = fs::read_symlink(next, error);
            if (error) {
                return std::nullopt;
            }
            auto resolved = walk(target.is_absolute() ? fs::path("/") : base, target, hops);
            if (!resolved) {
                return std::nullopt;
            }
            base = std::move(*resolved);
        } else {
            base = std::move(next);
        }
    }
    return base;
}

// Splits a pattern or path text at slashes, dropping empty components.
std::vector<std::string_view> components(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        if (end > start) {
            parts.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

// Glob over plain text: '*' is any run of characters (also none); every
// other character stands for itself.
bool text_matches(std::string_view pattern, std::string_view text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

struct PatternPart {
    std::string_view text;
    bool literal = false;  // a component of the application-data folder
};

// Each nested call takes the next pattern part, so the depth is at most the
// length of the pattern, which comes from the compiled-in capability table.
// NOLINTNEXTLINE(misc-no-recursion)
bool parts_match(const std::vector<PatternPart>& pattern, std::size_t p,
                 const std::vector<std::string_view>& path, std::size_t c) {
    if (p == pattern.size()) {
        return c == path.size();
    }
    const PatternPart& part = pattern[p];
    if (!part.literal && part.text == "**") {
        for (std::size_t skip = c; skip <= path.size(); ++skip) {
            if (parts_match(pattern, p + 1, path, skip)) {
                return true;
            }
        }
        return false;
    }
    if (c == path.size()) {
        return false;
    }
    const bool same = part.literal ? part.text == path[c] : text_matches(part.text, path[c]);
    return same && parts_match(pattern, p + 1, path, c + 1);
}

}  // namespace

std::optional<fs::path> resolve_for_scope(std::string_view path, LastLink last) {
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const fs::path given(path);
    if (!given.is_absolute()) {
        return std::nullopt;
    }
    int hops = 0;
    const fs::path name = given.filename();
    if (last == LastLink::keep && !name.empty() && name != "." && name != "..") {
        auto folder = walk(fs::path("/"), given.parent_path(), hops);
        if (!folder) {
            return std::nullopt;
        }
        return *folder / name;
    }
    return walk(fs::path("/"), given, hops);
}

bool path_matches(std::string_view pattern, const fs::path& app_data, const fs::path& resolved) {
    constexpr std::string_view variable = "$APPDATA";
    std::vector<PatternPart> parts;
    std::string app_data_text;
    if (pattern.starts_with(variable)) {
        const auto rest = pattern.substr(variable.size());
        if (!rest.empty() && rest.front() != '/') {
            return false;
        }
        // The folder itself goes through the same resolution as the path,
        // so that a linked home or data folder still matches.
        const auto folder = resolve_for_scope(app_data.native());
        if (!folder) {
            return false;
        }
        app_data_text = folder->native();
        for (const auto part : components(app_data_text)) {
            parts.push_back({part, true});
        }
        pattern = rest;
    } else if (!pattern.starts_with('/') && !pattern.starts_with("**")) {
        // Only absolute patterns and the variable name paths.
        return false;
    }
    for (const auto part : components(pattern)) {
        parts.push_back({part, false});
    }
    const std::string& text = resolved.native();
    return parts_match(parts, 0, components(text), 0);
}

bool url_matches(std::string_view pattern, std::string_view url) {
    return text_matches(pattern, url);
}

bool glob_matches(std::string_view pattern, std::string_view text) {
    return text_matches(pattern, text);
}

std::optional<fs::path> scoped_path(const std::vector<std::string>& allow,
                                    const std::vector<std::string>& deny, const fs::path& app_data,
                                    std::string_view path, LastLink last) {
    auto resolved = resolve_for_scope(path, last);
    if (!resolved) {
        return std::nullopt;
    }
    for (const auto& pattern : deny) {
        if (path_matches(pattern, app_data, *resolved)) {
            return std::nullopt;
        }
    }
    for (const auto& pattern : allow) {
        if (path_matches(pattern, app_data, *resolved)) {
            return resolved;
        }
    }
    return std::nullopt;
}

namespace {

std::vector<std::string> path_entries(const std::vector<Json>& entries) {
    std::vector<std::string> patterns;
    for (const auto& entry : entries) {
        if (entry.is_string()) {
            patterns.push_back(entry.get<std::string>());
        } else if (entry.is_object() && entry.contains("path") && entry["path"].is_string()) {
            patterns.push_back(entry["path"].get<std::string>());
        }
    }
    return patterns;
}

bool any_url_matches(const std::vector<Json>& entries, std::string_view url) {
    return std::ranges::any_of(entries, [url](const Json& entry) {
        return entry.is_object() && entry.contains("url") && entry["url"].is_string() &&
               url_matches(entry["url"].get<std::string>(), url);
    });
}

}  // namespace

std::optional<fs::path> scoped_path(const CallScope& scope, const fs::path& app_data,
                                    std::string_view path, LastLink last) {
    return scoped_path(path_entries(scope.allow), path_entries(scope.deny), app_data, path, last);
}

bool path_in_scope(const CallScope& scope, const fs::path& app_data, std::string_view path) {
    return scoped_path(scope, app_data, path).has_value();
}

bool url_in_scope(const CallScope& scope, std::string_view url) {
    if (url.empty() || any_url_matches(scope.deny, url)) {
        return false;
    }
    return any_url_matches(scope.allow, url);
}

}  // namespace shell
