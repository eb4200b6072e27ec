#include "commands/app_state.hpp"
