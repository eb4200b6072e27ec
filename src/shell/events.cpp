#include "shell/events.hpp"

namespace shell {

void ListenerRegistry::listen(const std::string& event, std::uint64_t id) {
    const std::scoped_lock lock(m_mutex);
    m_listeners[event].insert(id);
}

void ListenerRegistry::unlisten(const std::string& event, std::uint64_t id) {
    const std::scoped_lock lock(m_mutex);
    if (auto it = m_listeners.find(event); it != m_listeners.end()) {
        it->second.erase(id);
        if (it->second.empty()) {
            m_listeners.erase(it);
        }
    }
}

std::vector<std::uint64_t> ListenerRegistry::listeners(std::string_view event) const {
    const std::scoped_lock lock(m_mutex);
    auto it = m_listeners.find(event);
    if (it == m_listeners.end()) {
        return {};
    }
    return {it->second.begin(), it->second.end()};
}

void ListenerRegistry::clear() {
    const std::scoped_lock lock(m_mutex);
    m_listeners.clear();
}

}  // namespace shell
