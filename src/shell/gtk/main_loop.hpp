#pragma once

#include <functional>

namespace shell::gtk {

// Runs fn on the main loop. From the main thread it runs at once; from any
// other thread it is queued and the caller returns without waiting.
void post_to_main(std::function<void()> fn);

}  // namespace shell::gtk
