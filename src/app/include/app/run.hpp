#pragma once

namespace app {

// Assembles the application in its fixed order, builds the compiled-in
// context on a thread of its own and runs the event loop. Answers the exit
// code the process ends with.
int run();

}  // namespace app
