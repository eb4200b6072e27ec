#include "commands/sound_import.hpp"

#include <filesystem>
#include <system_error>

#include "platform/console.hpp"

namespace commands {
namespace {

namespace fs = std::filesystem;

std::string os_error_text(const std::error_code& error) {
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

// The page chooses the name; it must stay inside the sounds folder, so a
// name with a separator, an absolute path or a step upwards is refused.
bool is_plain_file_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

shell::Result<std::string> save_bell_file(shell::AppHandle& app, const std::string& source_path,
                                          const std::string& filename) {
    return copy_bell_file(TRY(app.app_data_dir()), source_path, filename);
}

shell::Result<std::string> copy_bell_file(const fs::path& data_dir, const std::string& source_path,
                                          const std::string& filename) {
    if (!is_plain_file_name(filename)) {
        return shell::fail("Geçersiz dosya adı: " + filename);
    }

    const fs::path sounds = data_dir / "sounds";
    std::error_code error;
    if ([[maybe_unused]] auto status = fs::status(sounds, error); error) {
        error.clear();
        fs::create_directories(sounds, error);
        if (error) {
            return shell::fail(os_error_text(error));
        }
    }

    const fs::path destination = sounds / filename;
    fs::copy_file(source_path, destination, fs::copy_options::overwrite_existing, error);
    if (error) {
        return shell::fail(os_error_text(error));
    }
    platform::log_line("[App] Ses dosyası kopyalandı: " + destination.string());
    return "sounds/" + filename;
}

}  // namespace commands
