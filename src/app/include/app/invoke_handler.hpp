#pragma once

#include <functional>
#include <optional>
#include <variant>

#include "platform/audio_endpoint.hpp"
#include "shell/app.hpp"
#include "shell/command.hpp"
#include "shell/result.hpp"

namespace app {

// The program's command table. Answers whether the call named one of its
// commands; the shell answers every other name as not found.
bool invoke_handler(shell::AppHandle& app, const shell::Invocation& call,
                    const shell::Responder& responder);

// The threads on which the commands that may wait run, one for each thing
// they wait on, so that a slow one holds up only calls of its own kind: a
// long copy of a sound never delays the unmute of a bell.
enum class Lane {
    sound_import,   // copies picked sounds: the disk
    audio_control,  // the sound server, up to its deadline at every step
    schedule,       // reloads the bells: the database, up to its busy timeout
};

// The body of a command that may wait, with its arguments already read on
// the main loop; it answers on its lane and touches nothing that belongs to
// the main loop.
struct Deferred {
    Lane lane;
    std::function<shell::Result<shell::Json>()> body;
};

// The answer of a quick command, or the body of one that may wait.
using Outcome = std::variant<shell::Result<shell::Json>, Deferred>;

// The table itself: nullopt for a name it does not hold. The audio
// commands work on the given endpoints, which must outlive their bodies.
std::optional<Outcome> dispatch(shell::AppHandle& app, const shell::Invocation& call,
                                platform::AudioEndpoints& audio);

}  // namespace app
