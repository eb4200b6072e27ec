#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "shell/context.hpp"
#include "shell/events.hpp"
#include "shell/result.hpp"
#include "shell/state.hpp"
#include "shell/window.hpp"

namespace shell {

// The running application as commands, plugins, handlers and the scheduler
// see it.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Delivers a named event with a JSON payload to every listener of every
    // page. Safe from any thread: from another thread the delivery is queued
    // onto the main loop and the call returns at once without waiting.
    virtual Result<void> emit(std::string_view event, const Json& payload) = 0;

    // Like emit, and answers the delivery, which tells once the page has run
    // its listeners whether any of them took the event. A handle that cannot
    // tell refuses.
    virtual Result<std::shared_ptr<const Delivery>> emit_tracked(std::string_view event,
                                                                 const Json& payload) {
        (void)event;
        (void)payload;
        return fail("this application cannot follow event deliveries");
    }

    // Ends the event loop; the process exits with the code. Main thread only.
    virtual void exit(int code) = 0;

    // The per-user application-data folder: $XDG_DATA_HOME (or
    // ~/.local/share) joined with the identifier. Not created here.
    [[nodiscard]] virtual Result<std::filesystem::path> app_data_dir() const = 0;

    // The window with this label, or nullptr.
    virtual Window* window(std::string_view label) = 0;

    [[nodiscard]] virtual const Context& context() const = 0;

    virtual StateRegistry& state() = 0;
};

}  // namespace shell
