#pragma once

#include <mutex>

namespace commands {

// The application state: whether the first launch was reported to the page.
// It lives in memory only, so a reload of the page does not report it again
// while a new start of the program does.
struct AppState {
    std::mutex mutex;
    bool first_launch_reported = false;
};

// True for the first call in a process, false for every later one.
bool is_first_launch(AppState& state);

}  // namespace commands
