#pragma once

#include <mutex>

namespace commands {

// The application state: whether the first launch was reported to the page.
struct AppState {
    std::mutex mutex;
    bool first_launch_reported = false;
};

}  // namespace commands
