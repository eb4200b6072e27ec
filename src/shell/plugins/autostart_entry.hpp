#pragma once

#include <string>

namespace shell::autostart_detail {

// The Exec key's value for the autostart entry of `program`, quoted so that
// the desktop session starts that one file whatever its name holds.
std::string exec_value(const std::string& program);

}  // namespace shell::autostart_detail
