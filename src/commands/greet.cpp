#include "commands/greet.hpp"

namespace commands {

std::string greet(const std::string& name) {
    return "Hello, " + name + "! You've been greeted from C++!";
}

}  // namespace commands
