/*
 * Measures how long a page leaves a question unanswered, and spaces out restarts of a page that
 * keeps ending.
 */
#include "shell/page_watch.hpp"

#include <algorithm>

namespace shell {

void PageWatch::count_until(Clock::time_point now) {
    // A late tick adds at most one m_interval, so a long gap between ticks cannot alone pass for a
    // hang.
    if (m_waited && m_last_tick) {
        *m_waited += std::clamp(now - *m_last_tick, Clock::duration::zero(), m_interval);
    }
    m_last_tick = now;
}

bool PageWatch::hung(Clock::time_point now) {
    count_until(now);
    if (!m_waited || m_reported || *m_waited < m_limit) {
        return false;
    }
    m_reported = true;
    return true;
}

void PageWatch::asked(Clock::time_point now) {
    count_until(now);
    if (!m_waited) {
        m_waited = Clock::duration::zero();
    }
}

void PageWatch::answered() {
    m_waited.reset();
    m_reported = false;
}

void PageRestarts::loaded(Clock::time_point now) {
    m_loaded_at = now;
}

PageRestarts::Clock::duration PageRestarts::ended(Clock::time_point now) {
    if (m_loaded_at && now - *m_loaded_at >= m_settled) {
        m_next = m_first;
    }
    const Clock::duration pause = m_next;
    // Quick repeated ends double the pause: 1 s, 2 s, 4 s, up to m_longest.
    m_next = std::min(m_next * 2, m_longest);
    return pause;
}

}  // namespace shell
