#pragma once

#include <chrono>
#include <optional>

namespace shell {

// Tells a page whose script thread has stopped for good from one that is
// busy for a moment. The window asks the page a trivial question every few
// seconds; a page that has left one unanswered for the whole limit is taken
// for hung, once, until it answers again or a new page process takes over.
class PageWatch {
public:
    using Clock = std::chrono::steady_clock;

    explicit PageWatch(Clock::duration limit) : m_limit(limit) {}

    // A question was sent at `now`.
    void asked(Clock::time_point now);
    // The page process answered one, or ended, so none is waiting any more.
    void answered();
    // True once when the oldest unanswered question has waited the limit.
    [[nodiscard]] bool hung(Clock::time_point now);

private:
    Clock::duration m_limit;
    std::optional<Clock::time_point> m_waiting_since;
    bool m_reported = false;
};

}  // namespace shell
