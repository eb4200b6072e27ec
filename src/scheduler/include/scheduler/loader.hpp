#pragma once

#include <string>
#include <vector>

#include "scheduler/schedule.hpp"
#include "shell/result.hpp"

namespace scheduler {

// Reads the week's bells from the bell database with a connection of its
// own. A database without the timetable tables answers an empty list; a
// row that cannot be read, like a time that cannot, is skipped with a log
// line; any other failure answers its error text and never a partial list.
shell::Result<std::vector<ScheduleEntry>> load_schedule(const std::string& db_path);

}  // namespace scheduler
