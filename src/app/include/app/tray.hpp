#pragma once

#include <string>

#include "shell/app.hpp"
#include "shell/result.hpp"

namespace app {

// Puts the program's icon with its menu ("Aç" above "Kapat") into the
// notification area: the last steps of the start-up hook.
shell::Result<void> add_tray(shell::AppHandle& app);

}  // namespace app
