#pragma once

#include <string>

#include "scheduler/schedule.hpp"
#include "shell/app.hpp"
#include "shell/result.hpp"

namespace scheduler {

// Loads the list once on the calling thread (a failed load is logged and
// leaves it empty) and starts the scheduler thread, which runs until the
// process ends. Fails only when the thread cannot be started or the
// schedule already carries the failure mark; the start-up treats both as
// fatal. The application handle must outlive the process's last bell.
shell::Result<void> start_scheduler(shell::AppHandle& app, const Scheduler& scheduler);

// Reloads the list from the database and swaps it in. Answers
// "N zil zamanı yüklendi." or the loader's error text; on any error the
// bells loaded before stay in force.
shell::Result<std::string> reload_schedule(const Scheduler& scheduler);

}  // namespace scheduler
