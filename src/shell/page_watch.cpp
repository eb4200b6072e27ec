#include "shell/page_watch.hpp"

namespace shell {

void PageWatch::asked(Clock::time_point now) {
    if (!m_waiting_since) {
        m_waiting_since = now;
    }
}

void PageWatch::answered() {
    m_waiting_since.reset();
    m_reported = false;
}

bool PageWatch::hung(Clock::time_point now) {
    if (!m_waiting_since || m_reported || now - *m_waiting_since < m_limit) {
        return false;
    }
    m_reported = true;
    return true;
}

}  // namespace shell
