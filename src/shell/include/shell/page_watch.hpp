#pragma once

#include <chrono>
#include <optional>

namespace shell {

// Tells a page whose script thread has stopped for good from one that is
// busy for a moment. The window asks the page a trivial question at every
// tick of a timer; a page that has left one unanswered for the whole limit
// is taken for hung, once, until it answers again or a new page process
// takes over.
//
// Only time in which the answer could have been read counts. The answer is
// read on the window's own main loop, and that loop may itself stand still
// (a slow disk, a sound server or database that keeps it waiting, a PC that
// was suspended): its timer then ticks late, and an answer that arrived
// meanwhile is still unread. So each tick adds at most one interval to the
// wait, however late it comes: a hung page is still found after the limit's
// worth of ticks, and a stalled loop alone never makes a page look hung.
class PageWatch {
public:
    using Clock = std::chrono::steady_clock;

    PageWatch(Clock::duration interval, Clock::duration limit)
        : m_interval(interval), m_limit(limit) {}

    // The timer ticked at `now`: true once when the oldest unanswered
    // question has waited the limit.
    [[nodiscard]] bool hung(Clock::time_point now);
    // A question was sent at `now`.
    void asked(Clock::time_point now);
    // The page process answered one, or ended, so none is waiting any more.
    void answered();

private:
    // Counts the time since the last tick, at most one interval of it.
    void count_until(Clock::time_point now);

    Clock::duration m_interval;
    Clock::duration m_limit;
    std::optional<Clock::time_point> m_last_tick;
    // How long the oldest question has waited, while one is out.
    std::optional<Clock::duration> m_waited;
    bool m_reported = false;
};

// Spaces the loads of a page whose process keeps ending. A page that ends at
// every load would otherwise be loaded again at once, again and again, and
// every load starts a new web process: the program spins a core, fills the
// log and rings nothing. The pause starts short, so that a page that ended
// once is back within a second, doubles with every end that follows a short
// run, up to the longest pause, and is short again once a page has run for
// the settled time.
class PageRestarts {
public:
    using Clock = std::chrono::steady_clock;

    PageRestarts(Clock::duration first, Clock::duration longest, Clock::duration settled)
        : m_first(first), m_longest(longest), m_settled(settled), m_next(first) {}

    // The page was loaded at `now`.
    void loaded(Clock::time_point now);
    // The page's process ended at `now`: answers the pause before it is
    // loaded again.
    [[nodiscard]] Clock::duration ended(Clock::time_point now);

private:
    Clock::duration m_first;
    Clock::duration m_longest;
    Clock::duration m_settled;
    Clock::duration m_next;
    std::optional<Clock::time_point> m_loaded_at;
};

}  // namespace shell
