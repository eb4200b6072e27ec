#pragma once

#include <functional>

namespace shell::gtk {

// Runs fn on the main loop. On the thread that runs the loop it runs at
// once; from any other thread it is queued and the caller returns without
// waiting. It never runs on another thread than the loop's.
void post_to_main(std::function<void()> fn);

}  // namespace shell::gtk
