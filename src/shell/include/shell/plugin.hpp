#pragma once

#include <string>
#include <string_view>

#include "shell/capability.hpp"
#include "shell/command.hpp"

namespace shell {

class AppHandle;

// A checked call of one plugin command: the command without its
// "plugin:KEY|" prefix, its arguments, the caller and the scope the
// capability check resolved.
struct PluginCall {
    std::string command;  // "exists"
    Json args = Json::object();
    Caller caller;
    CallScope scope;
};

// A facility of the shell that the page reaches as "plugin:KEY|CMD". The
// shell checks every call against the capability table before invoke() runs;
// a plugin then checks each path or address argument against call.scope.
// invoke() runs on the main thread and may answer later from anywhere.
class Plugin {
public:
    virtual ~Plugin() = default;

    [[nodiscard]] virtual std::string_view key() const = 0;  // "sql"

    // Called once when the application starts, before the window exists.
    virtual Result<void> initialize(AppHandle& /*app*/) { return {}; }

    // Script run in every page before its own scripts (for example a click
    // handler for links); empty for none.
    [[nodiscard]] virtual std::string init_script() const { return {}; }

    virtual void invoke(AppHandle& app, const PluginCall& call, const Responder& responder) = 0;
};

}  // namespace shell
