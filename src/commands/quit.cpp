#include "commands/quit.hpp"

#include "platform/console.hpp"
#include "platform/power.hpp"

namespace commands {

void quit_sequence(shell::AppHandle& app) {
    platform::system_power().restore_default();
    platform::log_line("[Power] Sistem enerji ayarı varsayılana döndü.");
    app.exit(0);
}

}  // namespace commands
