#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/capability.hpp"

namespace shell {

// The path a file-system call really reaches: made absolute, with "." and
// ".." taken out and every symbolic link of the part that exists followed.
// A relative path has no meaning for the bridges (there is no agreed base
// folder) and yields nothing.
// A link in the last component is followed unless the caller acts on the
// link itself (a removal deletes the link, not what it points to).
enum class LastLink { follow, keep };
std::optional<std::filesystem::path> resolve_for_scope(std::string_view path,
                                                       LastLink last = LastLink::follow);

// Matches an absolute, resolved path against one path pattern. "$APPDATA" at
// the start of the pattern stands for the application-data folder; "**" is
// any number of components (also none) and "*" any part of one component.
bool path_matches(std::string_view pattern, const std::filesystem::path& app_data,
                  const std::filesystem::path& resolved);

// Matches a whole URL text against a URL pattern, in which "*" and "**"
// stand for any run of characters.
bool url_matches(std::string_view pattern, std::string_view url);

// Glob over plain text, such as a window label: "*" is any run of
// characters (also none); every other character stands for itself.
bool glob_matches(std::string_view pattern, std::string_view text);

// The resolved path when it matches an allow pattern and no deny pattern.
std::optional<std::filesystem::path> scoped_path(const std::vector<std::string>& allow,
                                                 const std::vector<std::string>& deny,
                                                 const std::filesystem::path& app_data,
                                                 std::string_view path,
                                                 LastLink last = LastLink::follow);

// The same for a checked call, whose path entries are the JSON strings of
// its scope; URL entries are ignored here.
std::optional<std::filesystem::path> scoped_path(const CallScope& scope,
                                                 const std::filesystem::path& app_data,
                                                 std::string_view path,
                                                 LastLink last = LastLink::follow);

bool path_in_scope(const CallScope& scope, const std::filesystem::path& app_data,
                   std::string_view path);

// Whether the URL matches a {"url": pattern} allow entry and no deny entry.
bool url_in_scope(const CallScope& scope, std::string_view url);

}  // namespace shell
