#pragma once

#include <string>

#include "shell/app.hpp"
#include "shell/result.hpp"

namespace commands {

// Copies the picked sound into the "sounds" folder of the application-data
// folder under the given name, replacing a copy of the same name, and
// answers the stored path "sounds/NAME". The name must be a plain file name.
shell::Result<std::string> save_bell_file(shell::AppHandle& app, const std::string& source_path,
                                          const std::string& filename);

}  // namespace commands
