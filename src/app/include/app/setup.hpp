#pragma once

#include "shell/app.hpp"
#include "shell/result.hpp"

namespace app {

// The start-up hook: keeps the PC awake, resolves the database path, mutes
// the output, starts the scheduler and builds the tray.
shell::Result<void> setup_app(shell::AppHandle& app);

}  // namespace app
