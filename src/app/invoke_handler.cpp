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

namespace app {
namespace {

using shell::Json;
using Answer = shell::Result<Json>;

// How a JSON value that was refused is described in an argument error.
std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "boolean `" + value.dump() + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case Json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case Json::value_t::string:
            return "string " + value.dump();
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

// Reads the named arguments of one call. Every reader refuses in the shell's
// own words, so the body never runs with a missing or mistyped argument.
class Arguments {
public:
    Arguments(const shell::Invocation& call) : m_call(call) {}

    shell::Result<std::string> text(const char* key) const {
        auto value = find(key);
        if (!value)
            return shell::fail(value.error());
        if (!(*value)->is_string())
            return invalid(key, "invalid type: " + describe(**value) + ", expected a string");
        return (*value)->get<std::string>();
    }

    shell::Result<bool> flag(const char* key) const {
        auto value = find(key);
        if (!value)
            return shell::fail(value.error());
        if (!(*value)->is_boolean())
            return invalid(key, "invalid type: " + describe(**value) + ", expected a boolean");
        return (*value)->get<bool>();
    }

    // A whole number from 0 to 255.
    shell::Result<std::uint8_t> volume(const char* key) const {
        auto value = find(key);
        if (!value)
            return shell::fail(value.error());
        const Json& json = **value;
        if (!json.is_number_integer()) {
            return invalid(key, "invalid type: " + describe(json) + ", expected u8");
        }
        // Parsed JSON holds non-negative numbers as unsigned, others signed.
        if (json.is_number_unsigned()
                ? json.get<std::uint64_t>() <= 255
                : (json.get<std::int64_t>() >= 0 && json.get<std::int64_t>() <= 255)) {
            return static_cast<std::uint8_t>(json.get<std::uint64_t>());
        }
        return invalid(key, "invalid value: " + describe(json) + ", expected u8");
    }

private:
    shell::Result<const Json*> find(const char* key) const {
        if (m_call.args.is_object()) {
            if (auto it = m_call.args.find(key); it != m_call.args.end()) {
                return &*it;
            }
        }
        return shell::fail("command " + m_call.command + " missing required key " + key);
    }

    std::unexpected<std::string> invalid(const char* key, const std::string& reason) const {
        return shell::fail("invalid args `" + std::string(key) + "` for command `" +
                           m_call.command + "`: " + reason);
    }

    const shell::Invocation& m_call;
};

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

Answer null_or_error(const shell::Result<void>& result) {
    if (!result)
        return shell::fail(result.error());
    return Json(nullptr);
}

template <class T>
Answer value_or_error(const shell::Result<T>& result) {
    if (!result)
        return shell::fail(result.error());
    return Json(*result);
}

Answer greet(const shell::Invocation& call) {
    auto name = Arguments(call).text("name");
    if (!name)
        return shell::fail(name.error());
    return Json(commands::greet(*name));
}

Answer exit_app(shell::AppHandle& app) {
    commands::quit_sequence(app);
    return Json(nullptr);
}

Answer save_bell_file(shell::AppHandle& app, const shell::Invocation& call) {
    Arguments args(call);
    auto source = args.text("sourcePath");
    if (!source)
        return shell::fail(source.error());
    auto filename = args.text("filename");
    if (!filename)
        return shell::fail(filename.error());
    return value_or_error(commands::save_bell_file(app, *source, *filename));
}

Answer is_first_launch(shell::AppHandle& app, const shell::Invocation& call) {
    auto state = managed<commands::AppState>(app, call.command, "AppState");
    if (!state)
        return shell::fail(state.error());
    return Json(commands::is_first_launch(**state));
}

Answer set_system_mute(const shell::Invocation& call, platform::AudioEndpoints& audio) {
    auto muted = Arguments(call).flag("muted");
    if (!muted)
        return shell::fail(muted.error());
    return null_or_error(commands::set_system_mute(audio, *muted));
}

Answer refresh_schedule(shell::AppHandle& app, const shell::Invocation& call) {
    auto scheduler = managed<scheduler::Scheduler>(app, call.command, "Scheduler");
    if (!scheduler)
        return shell::fail(scheduler.error());
    return value_or_error(scheduler::reload_schedule(**scheduler));
}

Answer set_system_volume(const shell::Invocation& call, platform::AudioEndpoints& audio) {
    auto volume = Arguments(call).volume("volume");
    if (!volume)
        return shell::fail(volume.error());
    return null_or_error(commands::set_system_volume(audio, *volume));
}

Answer get_system_audio_state(platform::AudioEndpoints& audio) {
    auto state = commands::get_system_audio_state(audio);
    if (!state)
        return shell::fail(state.error());
    return commands::to_json(*state);
}

}  // namespace

std::optional<Answer> dispatch(shell::AppHandle& app, const shell::Invocation& call,
                               platform::AudioEndpoints& audio) {
    // Names are matched whole and case-sensitively; the length decides which
    // one or two names can match at all.
    const std::string_view name = call.command;
    switch (name.size()) {
        case 5:
            if (name == "greet")
                return greet(call);
            break;
        case 8:
            if (name == "exit_app")
                return exit_app(app);
            break;
        case 14:
            if (name == "save_bell_file")
                return save_bell_file(app, call);
            break;
        case 15:
            if (name == "is_first_launch")
                return is_first_launch(app, call);
            if (name == "set_system_mute")
                return set_system_mute(call, audio);
            break;
        case 16:
            if (name == "refresh_schedule")
                return refresh_schedule(app, call);
            break;
        case 17:
            if (name == "set_system_volume")
                return set_system_volume(call, audio);
            break;
        case 22:
            if (name == "get_system_audio_state")
                return get_system_audio_state(audio);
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
        responder.reject(error.what());
        return true;
    }
    if (!answer) {
        return false;
    }
    responder.answer(std::move(*answer));
    return true;
}

}  // namespace app
