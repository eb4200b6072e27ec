#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>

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

// One command of a plugin. It answers through the responder, at once or
// later from any thread.
using PluginCommand = std::function<void(AppHandle&, const PluginCall&, const Responder&)>;

// A command that answers at once with what it returns.
using ImmediateCommand = std::function<Result<Json>(AppHandle&, const PluginCall&)>;

// A plugin's commands by name. run() answers a name the table does not
// hold with the shell's "Command plugin:KEY|NAME not found", and an
// exception out of a command with its text.
class CommandTable {
public:
    using Entry = std::pair<const std::string, PluginCommand>;

    CommandTable(std::string_view plugin_key, std::initializer_list<Entry> commands);

    void run(AppHandle& app, const PluginCall& call, const Responder& responder) const noexcept;

    [[nodiscard]] bool contains(std::string_view command) const;

private:
    std::string m_plugin_key;
    std::map<std::string, PluginCommand, std::less<>> m_commands;
};

// The table entry of a command that answers at once.
PluginCommand immediate(ImmediateCommand command);

}  // namespace shell
