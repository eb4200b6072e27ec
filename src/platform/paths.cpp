#include "platform/paths.hpp"

#include <cstdlib>

namespace platform {

std::expected<std::filesystem::path, std::string> user_data_dir() {
    // The XDG base-directory rules ignore relative values, because they would
    // resolve against whatever folder the program happened to start in.
    if (const char* data_home = std::getenv("XDG_DATA_HOME");
        data_home != nullptr && std::filesystem::path(data_home).is_absolute()) {
        return std::filesystem::path(data_home);
    }
    if (const char* home = std::getenv("HOME");
        home != nullptr && std::filesystem::path(home).is_absolute()) {
        return std::filesystem::path(home) / ".local" / "share";
    }
    return std::unexpected(std::string("no home directory found"));
}

std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier) {
    auto base = user_data_dir();
    if (!base) {
        return std::unexpected(base.error());
    }
    return *base / std::string(identifier);
}

}  // namespace platform
