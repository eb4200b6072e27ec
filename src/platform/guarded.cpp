#include "platform/guarded.hpp"

#include <mutex>
#include <string>

#include "platform/console.hpp"

namespace platform {
namespace {

std::mutex g_text_mutex;
std::string g_failure_text = "handler failed";  // NOLINT(cert-err58-cpp)

}  // namespace

void set_handler_failure_text(std::string text) {
    const std::scoped_lock lock(g_text_mutex);
    g_failure_text = std::move(text);
}

void log_handler_failure(std::string_view where, std::string_view what) noexcept {
    try {
        std::string line = "[" + std::string(where) + "] ";
        {
            const std::scoped_lock lock(g_text_mutex);
            line += g_failure_text;
        }
        if (!what.empty()) {
            line += ": ";
            line += what;
        }
        log_error(line);
    } catch (...) {  // NOLINT(bugprone-empty-catch)
        // Out of memory even for the line: the handler's failure goes
        // unwritten, and the loop still goes on.
    }
}

}  // namespace platform
