#include "app/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/context_thread.hpp"
#include "app/invoke_handler.hpp"
#include "app/setup.hpp"
#include "app/window_events.hpp"
#include "commands/app_state.hpp"
#include "config/context.hpp"
#include "platform/identity.hpp"
#include "shell/builder.hpp"
#include "shell/plugins.hpp"

namespace app {
namespace {

// The end-to-end tests drive the program through WebDriver; only this
// variable, set to "1", lets a driver take control of the window.
shell::Automation automation_from_environment() {
    const char* value = std::getenv("TAVREL_ZIL_AUTOMATION");
    return value != nullptr && std::string_view(value) == "1" ? shell::Automation::allowed
                                                              : shell::Automation::refused;
}

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stdout);
    std::_Exit(1);
}

}  // namespace

int run() {
    auto managed =
        shell::Builder().single_instance(on_second_instance).manage<commands::AppState>("AppState");
    if (!managed) {
        fatal(managed.error());
    }
    auto builder = std::move(*managed)
                       .plugin(shell::opener_plugin())
                       .plugin(shell::sql_plugin())
                       .plugin(shell::fs_plugin())
                       .plugin(shell::dialog_plugin())
                       .plugin(shell::http_plugin())
                       .setup(setup_app)
                       .on_window_event(on_window_event)
                       .invoke_handler(invoke_handler)
                       .plugin(shell::autostart_plugin())
                       .automation(automation_from_environment());

    auto assets = config::embedded_assets();
    auto context = build_context_on_thread([assets] { return config::build_context(assets); });
    if (!context) {
        std::fflush(stdout);
        std::_Exit(context.error());
    }

    platform::set_program_identity({.name = context->package.executable_name,
                                    .keep_awake_reason = "Okul zilleri zamanında çalmalı"});
    auto code = std::move(builder).run(std::move(*context));
    if (!code) {
        fatal("Uygulama çalıştırılamadı: " + code.error());
    }
    // The scheduler thread is never joined; ending here without running
    // static destructors keeps it from touching freed state.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(*code);
}

}  // namespace app
