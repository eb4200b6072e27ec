#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace shell {

// What became of one event sent to the page. It is settled on the main loop
// once the page has run its listeners: taken when at least one listener
// received the event, missed when none did (no page listened yet, the page
// was reloading, the application is ending).
class Delivery {
public:
    enum class Outcome : std::uint8_t { pending, taken, missed };

    [[nodiscard]] Outcome outcome() const { return m_outcome.load(); }
    void settle(Outcome outcome) { m_outcome.store(outcome); }

private:
    std::atomic<Outcome> m_outcome{Outcome::pending};
};

// Which page callbacks listen to which event, as the event plugin's listen
// and unlisten record them. Shared by the main thread and emitters.
class ListenerRegistry {
public:
    void listen(const std::string& event, std::uint64_t id);
    void unlisten(const std::string& event, std::uint64_t id);
    [[nodiscard]] std::vector<std::uint64_t> listeners(std::string_view event) const;
    void clear();  // a new page load drops every listener

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::set<std::uint64_t>, std::less<>> m_listeners;
};

}  // namespace shell
