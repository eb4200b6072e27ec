#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

class AppHandle;

// Where a call comes from: the window that sent it and the page's origin.
struct Caller {
    std::string window_label;  // "main"
    std::string origin;        // "app://localhost" for the embedded page
    bool is_local = false;     // the page is served from the embedded assets
};

// One call of the page: a command name with its argument object.
struct Invocation {
    std::string command;  // "greet", "plugin:sql|load", ...
    Json args = Json::object();
    Caller caller;
};

// Gives exactly one answer to a call. It may be copied and moved to another
// thread; the answer is always delivered to the page on the main loop. A
// second answer is ignored, and a responder dropped without an answer rejects
// the call so that the page's promise never hangs.
class Responder {
public:
    using Deliver = std::function<void(Result<Json>)>;

    explicit Responder(Deliver deliver);

    void resolve(Json value) const { answer(std::move(value)); }
    void reject(std::string message) const { answer(fail(std::move(message))); }
    void answer(Result<Json> result) const;

    // Answers what body returns. An exception out of body becomes the error
    // answer with its text, so that no failure escapes from a worker thread
    // or a GLib callback, where it would end the process. Every command
    // answers through this or through answer(), from whatever thread.
    void answer_from(const std::function<Result<Json>()>& body) const noexcept;

    // True once an answer has been given.
    [[nodiscard]] bool answered() const;

private:
    struct Slot;
    std::shared_ptr<Slot> m_slot;
};

// The text of one answer as the page's channel reads it: {"ok":true,"value":..}
// or {"ok":false,"error":".."}. It never throws: this is the one place every
// answer passes through, whatever thread gives it.
std::string encode_answer(const Result<Json>& result) noexcept;

// The answer to a call whose name nobody handles: "Command NAME not found",
// NAME being the whole name as the page sent it ("plugin:sql|vacuum").
std::string command_not_found(std::string_view name);

// The program's dispatcher: answers whether it handled the call. A call it
// declines is answered "Command NAME not found" by the shell.
using InvokeHandler = std::function<bool(AppHandle&, const Invocation&, const Responder&)>;

}  // namespace shell
