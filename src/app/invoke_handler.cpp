#include "app/invoke_handler.hpp"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "commands/app_state.hpp"
#include "commands/audio_control.hpp"
#include "commands/greet.hpp"
#include "commands/quit.hpp"
#include "commands/sound_import.hpp"
#include "scheduler/schedule.hpp"
#include "scheduler/scheduler.hpp"
#include "shell/arguments.hpp"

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

Answer save_bell_file(shell::AppHandle& app, const shell::Invocation& call) {
    const auto args = arguments(call);
    const std::string source = TRY(args.text("sourcePath"));
    const std::string filename = TRY(args.text("filename"));
    return Json(TRY(commands::save_bell_file(app, source, filename)));
}

Answer is_first_launch(shell::AppHandle& app, const shell::Invocation& call) {
    auto state = TRY(managed<commands::AppState>(app, call.command, "AppState"));
    return Json(commands::is_first_launch(*state));
}

Answer set_system_mute(const shell::Invocation& call, platform::AudioEndpoints& audio) {
    const bool muted = TRY(arguments(call).flag("muted"));
    TRY(commands::set_system_mute(audio, muted));
    return Json(nullptr);
}

Answer refresh_schedule(shell::AppHandle& app, const shell::Invocation& call) {
    auto scheduler = TRY(managed<scheduler::Scheduler>(app, call.command, "Scheduler"));
    return Json(TRY(scheduler::reload_schedule(*scheduler)));
}

Answer set_system_volume(const shell::Invocation& call, platform::AudioEndpoints& audio) {
    const std::uint8_t volume = TRY(arguments(call).volume("volume"));
    TRY(commands::set_system_volume(audio, volume));
    return Json(nullptr);
}

Answer get_system_audio_state(platform::AudioEndpoints& audio) {
    return commands::to_json(TRY(commands::get_system_audio_state(audio)));
}

}  // namespace

std::optional<Answer> dispatch(shell::AppHandle& app, const shell::Invocation& call,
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
    std::optional<Answer> answer;
    try {
        answer = dispatch(app, call, platform::system_audio_endpoints());
    } catch (const std::exception& error) {
        // A bug in a body must not leave the page's promise waiting or take
        // the event loop down; the page gets the failure as the error text.
        answer = shell::fail(error.what());
    }
    if (!answer) {
        return false;
    }
    responder.answer(std::move(*answer));
    return true;
}

}  // namespace app
