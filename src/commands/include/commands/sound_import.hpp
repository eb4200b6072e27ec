#pragma once

#include <filesystem>
#include <string>

#include "shell/app.hpp"
#include "shell/result.hpp"

namespace commands {

// Copies the picked sound into the "sounds" folder of the application-data
// folder under the given name, replacing a copy of the same name, and
// answers the stored path "sounds/NAME". The name must be a plain file name.
shell::Result<std::string> save_bell_file(shell::AppHandle& app, const std::string& source_path,
                                          const std::string& filename);

// save_bell_file once the application-data folder is known: the part that
// works on the disk, which a large sound keeps busy for long. It touches
// nothing of the application, so it may run on any thread.
shell::Result<std::string> copy_bell_file(const std::filesystem::path& data_dir,
                                          const std::string& source_path,
                                          const std::string& filename);

}  // namespace commands
