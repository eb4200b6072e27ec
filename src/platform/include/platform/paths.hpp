#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The per-user data folder: $XDG_DATA_HOME when it is an absolute path,
// otherwise $HOME/.local/share. Fails when neither can be found.
std::expected<std::filesystem::path, std::string> user_data_dir();

// The application's own data folder: the user data folder joined with the
// application identifier. The folder is not created here.
std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier);

// The per-user cache folder: $XDG_CACHE_HOME when it is an absolute path,
// otherwise $HOME/.cache. Fails when neither can be found.
std::expected<std::filesystem::path, std::string> user_cache_dir();

// The application's own cache folder: the user cache folder joined with the
// application identifier. The folder is not created here.
std::expected<std::filesystem::path, std::string> app_cache_dir(std::string_view identifier);

}  // namespace platform
