// Every command of the page arrives as a JSON message whose arguments the
// command reads itself. The input is one message {"cmd": ..., "args": ...}
// or a list of them, sent in order to a fresh application-data folder. Each
// call goes through the capability check and the dispatch boundary as in
// the running program, must be answered exactly once, and its answer must
// reach the page as JSON.
//
// The data folder is a fresh temporary one for each input; the input names
// it as "$APPDATA", the way the capability table does, and the fuzzer writes
// the real folder in its place before the message is read.
//
// The program's own commands run with a stand-in for the sound system; the
// plugins are those that need no display (path, fs, sql, http, app), each
// made anew for every input. Left out are "exit_app", which ends the process
// by design, and the HTTP bridge's send, the one step that goes to the
// network; the request it would send is still built and checked. The page may run any SQL on its
// own databases, but the fuzzer's SQL must not attach files outside the data folder, so every
// connection of the process refuses ATTACH here.

#include <sqlite3.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/invoke_handler.hpp"
#include "commands/app_state.hpp"
#include "config/context.hpp"
#include "fake_app.hpp"
#include "fuzz_check.hpp"
#include "shell/plugins.hpp"

namespace {

using shell::Json;

class FakeVolume final : public platform::EndpointVolume {
public:
    platform::AudioResult<float> master_level() override { return m_level; }
    platform::AudioResult<void> set_master_level(float scalar) override {
        m_level = scalar;
        return {};
    }
    platform::AudioResult<bool> is_muted() override { return m_muted; }
    platform::AudioResult<void> set_muted(bool muted) override {
        m_muted = muted;
        return {};
    }

private:
    float m_level = 0.5F;
    bool m_muted = false;
};

class FakeAudio final : public platform::AudioEndpoints {
public:
    std::expected<std::unique_ptr<platform::EndpointVolume>, platform::EndpointError>
    open_default_output() override {
        return std::make_unique<FakeVolume>();
    }
};

// Waits for the one answer of a call, from whichever thread gives it.
class AnswerSlot {
public:
    shell::Responder responder() {
        return shell::Responder([this](shell::Result<Json> result) {
            std::scoped_lock lock(m_mutex);
            ++m_answers;
            m_result = std::move(result);
            m_answered.notify_all();
        });
    }

    shell::Result<Json> wait() {
        std::unique_lock lock(m_mutex);
        m_answered.wait(lock, [this] { return m_answers > 0; });
        tz_fuzz::require(m_answers == 1, "a call was answered more than once");
        return std::move(*m_result);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_answered;
    int m_answers = 0;
    std::optional<shell::Result<Json>> m_result;
};

struct Program {
    const shell::CapabilitySet& capabilities;
    std::vector<std::shared_ptr<shell::Plugin>> plugins;
    FakeAudio audio;
};

std::vector<std::shared_ptr<shell::Plugin>> fresh_plugins() {
    return {shell::path_plugin(), shell::fs_plugin(), shell::sql_plugin(), shell::http_plugin(),
            shell::app_plugin()};
}

int refuse_attach(void* /*data*/, int action, const char*, const char*, const char*, const char*) {
    return action == SQLITE_ATTACH ? SQLITE_DENY : SQLITE_OK;
}

int guard_connection(sqlite3* db, const char** /*error*/, const void* /*api*/) {
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_set_authorizer(db, refuse_attach, nullptr);
    return SQLITE_OK;
}

// The dispatch boundary of the shell: a command's failure, thrown or not,
// becomes the page's error.
void dispatch(Program& program, tz_test::FakeApp& app, const shell::Invocation& call,
              const shell::Responder& responder) {
    try {
        if (call.command.starts_with("plugin:")) {
            auto scope = shell::check_plugin_call(program.capabilities, call.caller, call.command);
            if (!scope) {
                responder.reject(scope.error());
                return;
            }
            const std::string_view name = std::string_view(call.command).substr(7);
            const auto bar = name.find('|');
            const auto key = name.substr(0, bar);
            for (const auto& plugin : program.plugins) {
                if (plugin->key() == key) {
                    plugin->invoke(app,
                                   shell::PluginCall{std::string(name.substr(bar + 1)), call.args,
                                                     call.caller, *scope},
                                   responder);
                    return;
                }
            }
            responder.reject("plugin not fuzzed");
            return;
        }
        if (auto outcome = app::dispatch(app, call, program.audio)) {
            // A body that would wait on its lane runs here at once: the
            // fuzzer has one thread, and what it checks is the answer.
            if (auto* deferred = std::get_if<app::Deferred>(&*outcome)) {
                responder.answer(deferred->body());
            } else {
                responder.answer(std::get<shell::Result<Json>>(std::move(*outcome)));
            }
            return;
        }
        responder.reject(shell::command_not_found(call.command));
    } catch (const std::exception& error) {
        responder.reject(error.what());
    }
}

void send(Program& program, tz_test::FakeApp& app, const Json& message) {
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
        return;
    }
    shell::Invocation call;
    call.command = message["cmd"].get<std::string>();
    if (call.command == "exit_app" || call.command == "plugin:http|fetch_send") {
        return;
    }
    if (auto it = message.find("args"); it != message.end() && it->is_object()) {
        call.args = *it;
    }
    call.caller = {.window_label = "main", .origin = "app://localhost", .is_local = true};

    AnswerSlot slot;
    dispatch(program, app, call, slot.responder());
    const auto result = slot.wait();
    // The page's channel carries the answer as the shell writes it.
    tz_fuzz::require(Json::accept(shell::encode_answer(result)), "an answer that is not JSON");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // Commands log what they do; the fuzzer's own report goes to the error
    // stream and stays readable.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        tz_fuzz::broken("cannot silence the log");
    }
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(guard_connection));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const shell::CapabilitySet capabilities = config::capability_table();
    // Every input starts from the program as it starts: a fresh data folder
    // and no state reported yet.
    const tz_test::TempDir data_folder;
    const std::string app_data = (data_folder.path() / "app").string();
    std::string text(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view marker = "$APPDATA";
    for (auto at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + app_data.size())) {
        text.replace(at, marker.size(), app_data);
    }
    const Json messages = Json::parse(text, nullptr, false);
    if (messages.is_discarded()) {
        return 0;
    }
    tz_test::FakeApp app;
    app.set_app_data_dir(app_data);
    Program program{.capabilities = capabilities, .plugins = fresh_plugins(), .audio = {}};
    if (!app.state().manage<commands::AppState>("AppState")) {
        tz_fuzz::broken("cannot manage the application state");
    }
    if (messages.is_array()) {
        for (const auto& message : messages) {
            send(program, app, message);
        }
    } else {
        send(program, app, messages);
    }
    return 0;
}
