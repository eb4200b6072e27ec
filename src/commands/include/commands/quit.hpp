#pragma once

#include "shell/app.hpp"

namespace commands {

// The quit sequence of the "exit_app" command and the tray's "Kapat": gives
// the power settings back to the system and ends the program with code 0.
void quit_sequence(shell::AppHandle& app);

}  // namespace commands
