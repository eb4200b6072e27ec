#pragma once

#include "shell/app.hpp"
#include "shell/command.hpp"

namespace app {

// The program's command table. Answers whether the call named one of its
// commands; the shell answers every other name as not found.
bool invoke_handler(shell::AppHandle& app, const shell::Invocation& call,
                    const shell::Responder& responder);

}  // namespace app
