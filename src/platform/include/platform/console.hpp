#pragma once

#include <string_view>

namespace platform {

// Progress lines go to standard output and failure lines to standard error.
// Each line is written with one call and flushed at once, so lines of the
// main thread and the scheduler thread never interleave and none is lost
// when the process ends. A closed stream is not an error.
void log_line(std::string_view line);
void log_error(std::string_view line);

}  // namespace platform
