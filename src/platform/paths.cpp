#include "platform/paths.hpp"

#include <cstdlib>

namespace platform {
namespace {

// A folder of the XDG base-directory rules: the variable when it holds an
// absolute path, otherwise the fallback under $HOME. Relative values are
// ignored, because they would resolve against whatever folder the program
// happened to start in.
std::expected<std::filesystem::path, std::string> base_dir(
    const char* variable, const std::filesystem::path& under_home) {
    if (const char* value = std::getenv(variable);
        value != nullptr && std::filesystem::path(value).is_absolute()) {
        return std::filesystem::path(value);
    }
    if (const char* home = std::getenv("HOME");
        home != nullptr && std::filesystem::path(home).is_absolute()) {
        return std::filesystem::path(home) / under_home;
    }
    return std::unexpected(std::string("no home directory found"));
}

std::expected<std::filesystem::path, std::string> joined(
    std::expected<std::filesystem::path, std::string> base, std::string_view identifier) {
    if (!base) {
        return std::unexpected(base.error());
    }
    return *base / std::string(identifier);
}

}  // namespace

std::expected<std::filesystem::path, std::string> user_data_dir() {
    return base_dir("XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}

std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier) {
    return joined(user_data_dir(), identifier);
}

std::expected<std::filesystem::path, std::string> user_cache_dir() {
    return base_dir("XDG_CACHE_HOME", ".cache");
}

std::expected<std::filesystem::path, std::string> app_cache_dir(std::string_view identifier) {
    return joined(user_cache_dir(), identifier);
}

}  // namespace platform
