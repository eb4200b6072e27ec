#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/command.hpp"
#include "shell/context.hpp"
#include "shell/plugin.hpp"
#include "shell/window.hpp"

namespace shell {

using SetupHook = std::function<Result<void>(AppHandle&)>;
using WindowEventHandler = std::function<void(AppHandle&, Window&, WindowEvent&)>;
using SecondInstanceHandler =
    std::function<void(AppHandle&, const std::vector<std::string>& args, const std::string& cwd)>;

// Whether a WebDriver session may take control of the main web view. The
// program decides, for its end-to-end tests; a shell never allows it by
// itself.
enum class Automation { refused, allowed };

// Collects plugins, managed state, the start-up hook, the window-event
// handler and the dispatcher. Passed by value: each step returns the
// extended builder.
class Builder {
public:
    Builder();

    Builder single_instance(SecondInstanceHandler handler) &&;
    Builder plugin(std::shared_ptr<Plugin> plugin) &&;
    Builder setup(SetupHook hook) &&;
    Builder on_window_event(WindowEventHandler handler) &&;
    Builder invoke_handler(InvokeHandler handler) &&;
    Builder automation(Automation automation) &&;

    // Registers a managed value; a second value of one type is an error that
    // the caller treats as fatal.
    template <class T, class... Args>
    Result<Builder> manage(const std::string& type_name, Args&&... args) && {
        if (auto ok = m_state->template manage<T>(type_name, std::forward<Args>(args)...); !ok) {
            return fail(ok.error());
        }
        return std::move(*this);
    }

    // Builds the application from the context and runs the event loop on
    // the calling thread. Answers the exit code, or the error that kept the
    // application from being built.
    Result<int> run(Context context) &&;

    struct Parts {
        std::vector<std::shared_ptr<Plugin>> plugins;
        std::shared_ptr<StateRegistry> state;
        SetupHook setup;
        std::vector<WindowEventHandler> window_event_handlers;
        InvokeHandler invoke_handler;
        SecondInstanceHandler second_instance;
        Automation automation = Automation::refused;
    };

private:
    std::shared_ptr<StateRegistry> m_state;
    Parts m_parts;
};

}  // namespace shell
