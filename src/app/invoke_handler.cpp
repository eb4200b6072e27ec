#include "app/invoke_handler.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "commands/app_state.hpp"
#include "commands/audio_control.hpp"
#include "commands/greet.hpp"
#include "commands/quit.hpp"
#include "commands/sound_import.hpp"
#include "scheduler/schedule.hpp"
#include "scheduler/scheduler.hpp"
#include "shell/arguments.hpp"
#include "shell/serial_worker.hpp"

namespace app {
namespace {

using shell::Json;
using Answer = shell::Result<Json>;

shell::Arguments arguments(const shell::Invocation& call) {
    return shell::Arguments(call.command, call.args);
}

// The managed value a command needs, or the shell's error naming it.
template <class T>
shell::Result<std::shared_ptr<T>> managed(shell::AppHandle& app, const std::string& command,
                                          const char* type_name) {
    if (auto value = app.state().template get<T>()) {
        return value;
    }
    return shell::fail("state not managed for field `state` on command `" + command +
                       "`. You must call `.manage()` before using this command (" + type_name +
                       ")");
}

Answer greet(const shell::Invocation& call) {
    return Json(commands::greet(TRY(arguments(call).text("name"))));
}

Answer exit_app(shell::AppHandle& app) {
    commands::quit_sequence(app);
    return Json(nullptr);
}

// The main loop must go on while a large sound is copied: the page's
// countdown, the window's questions to the page and every other command
// wait on it. The folder is resolved here, the copy runs on its lane.
Outcome save_bell_file(shell::AppHandle& app, const shell::Invocation& call) {
    const auto args = arguments(call);
    std::string source = TRY(args.text("sourcePath"));
    std::string filename = TRY(args.text("filename"));
    std::filesystem::path data_dir = TRY(app.app_data_dir());
    return Deferred{Lane::sound_import,
                    [data_dir = std::move(data_dir), source = std::move(source),
                     filename = std::move(filename)]() -> Answer {
                        return Json(TRY(commands::copy_bell_file(data_dir, source, filename)));
                    }};
}

Answer is_first_launch(shell::AppHandle& app, const shell::Invocation& call) {
    auto state = TRY(managed<commands::AppState>(app, call.command, "AppState"));
    return Json(commands::is_first_launch(*state));
}

// Every step of a call to the sound server may wait up to its deadline.
Outcome set_system_mute(const shell::Invocation& call, platform::AudioEndpoints& audio) {
    const bool muted = TRY(arguments(call).flag("muted"));
    return Deferred{Lane::audio_control, [&audio, muted]() -> Answer {
                        TRY(commands::set_system_mute(audio, muted));
                        return Json(nullptr);
                    }};
}

// The database may be busy with the page's own writes for up to the
// loader's busy timeout.
Outcome refresh_schedule(shell::AppHandle& app, const shell::Invocation& call) {
    auto scheduler = TRY(managed<scheduler::Scheduler>(app, call.command, "Scheduler"));
    return Deferred{Lane::schedule, [scheduler = std::move(scheduler)]() -> Answer {
                        return Json(TRY(scheduler::reload_schedule(*scheduler)));
                    }};
}

Outcome set_system_volume(const shell::Invocation& call, platform::AudioEndpoints& audio) {
    const std::uint8_t volume = TRY(arguments(call).volume("volume"));
    return Deferred{Lane::audio_control, [&audio, volume]() -> Answer {
                        TRY(commands::set_system_volume(audio, volume));
                        return Json(nullptr);
                    }};
}

Outcome get_system_audio_state(platform::AudioEndpoints& audio) {
    return Deferred{Lane::audio_control, [&audio]() -> Answer {
                        return commands::to_json(TRY(commands::get_system_audio_state(audio)));
                    }};
}

// The lanes' threads. Made on first use and never destroyed: a copy or a
// call to the sound server still running when the process ends must not
// hold up its end, and the process's end takes the threads with it.
shell::SerialWorker* new_lane_worker(const char* name, const std::string& failure_text) {
    auto* worker = new shell::SerialWorker(name);
    worker->set_failure_text(failure_text);
    return worker;
}

shell::SerialWorker& lane_worker(shell::AppHandle& app, Lane lane) {
    const std::string& failure_text = app.context().messages.task_failed;
    static shell::SerialWorker* const sound_import = new_lane_worker("sound import", failure_text);
    static shell::SerialWorker* const audio_control =
        new_lane_worker("audio control", failure_text);
    static shell::SerialWorker* const schedule = new_lane_worker("schedule", failure_text);
    switch (lane) {
        case Lane::sound_import:
            return *sound_import;
        case Lane::audio_control:
            return *audio_control;
        case Lane::schedule:
            return *schedule;
    }
    return *schedule;
}

}  // namespace

std::optional<Outcome> dispatch(shell::AppHandle& app, const shell::Invocation& call,
                                platform::AudioEndpoints& audio) {
    // Names are matched whole and case-sensitively; the length decides which
    // one or two names can match at all.
    const std::string_view name = call.command;
    switch (name.size()) {
        case 5:
            if (name == "greet") {
                return greet(call);
            }
            break;
        case 8:
            if (name == "exit_app") {
                return exit_app(app);
            }
            break;
        case 14:
            if (name == "save_bell_file") {
                return save_bell_file(app, call);
            }
            break;
        case 15:
            if (name == "is_first_launch") {
                return is_first_launch(app, call);
            }
            if (name == "set_system_mute") {
                return set_system_mute(call, audio);
            }
            break;
        case 16:
            if (name == "refresh_schedule") {
                return refresh_schedule(app, call);
            }
            break;
        case 17:
            if (name == "set_system_volume") {
                return set_system_volume(call, audio);
            }
            break;
        case 22:
            if (name == "get_system_audio_state") {
                return get_system_audio_state(audio);
            }
            break;
        default:
            break;
    }
    return std::nullopt;
}

bool invoke_handler(shell::AppHandle& app, const shell::Invocation& call,
                    const shell::Responder& responder) {
    std::optional<Outcome> outcome;
    try {
        outcome = dispatch(app, call, platform::system_audio_endpoints());
    } catch (const std::exception& error) {
        // A bug in a body must not leave the page's promise waiting or take
        // the event loop down; the page gets the failure as the error text.
        outcome = Answer(shell::fail(error.what()));
    }
    if (!outcome) {
        return false;
    }
    if (auto* deferred = std::get_if<Deferred>(&*outcome)) {
        // The answer reaches the page through the main loop, whichever
        // thread gives it.
        lane_worker(app, deferred->lane).post([responder, body = std::move(deferred->body)] {
            responder.answer_from(body);
        });
        return true;
    }
    responder.answer(std::get<Answer>(std::move(*outcome)));
    return true;
}

}  // namespace app
