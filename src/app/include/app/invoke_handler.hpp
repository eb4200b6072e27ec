#pragma once

#include <optional>

#include "platform/audio_endpoint.hpp"
#include "shell/app.hpp"
#include "shell/command.hpp"
#include "shell/result.hpp"

namespace app {

// The program's command table. Answers whether the call named one of its
// commands; the shell answers every other name as not found.
bool invoke_handler(shell::AppHandle& app, const shell::Invocation& call,
                    const shell::Responder& responder);

// The table itself: nullopt for a name it does not hold, otherwise the
// answer. The audio commands work on the given endpoints.
std::optional<shell::Result<shell::Json>> dispatch(shell::AppHandle& app,
                                                   const shell::Invocation& call,
                                                   platform::AudioEndpoints& audio);

}  // namespace app
