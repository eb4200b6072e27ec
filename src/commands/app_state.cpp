#include "commands/app_state.hpp"

namespace commands {

bool is_first_launch(AppState& state) {
    const std::scoped_lock lock(state.mutex);
    const bool first = !state.first_launch_reported;
    state.first_launch_reported = true;
    return first;
}

}  // namespace commands
