#pragma once

#include <string>

namespace commands {

// "Hello, NAME! You've been greeted from C++!"
std::string greet(const std::string& name);

}  // namespace commands
