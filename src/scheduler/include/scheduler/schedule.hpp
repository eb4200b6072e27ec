#pragma once

#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/result.hpp"

namespace scheduler {

// One bell occurrence of the week.
struct ScheduleEntry {
    std::string bell_type;       // "entry", "exit" or "teacher"
    std::string sound_file;      // the stored path of the type's active sound
    std::uint16_t duration = 0;  // seconds
    bool music_broadcast = false;
    std::uint8_t day = 0;  // 0 = Monday ... 6 = Sunday
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t volume = 0;  // percent, 0-100

    friend bool operator==(const ScheduleEntry&, const ScheduleEntry&) = default;
};

// The text answered by a lock of a schedule that carries the failure mark.
inline constexpr const char* k_poisoned_lock_text = "poisoned lock: another task failed inside";

// The week's bell list with the one mutex that guards it. An exception that
// escapes while a holder has the lock sets the failure mark: the list may
// then be half changed, so from then on every lock is refused and the
// scheduler stops rather than ring from it. A read-only lock changes
// nothing, so an exception under it leaves no mark.
class SharedSchedule {
public:
    class ReadLock {
    public:
        [[nodiscard]] const std::vector<ScheduleEntry>& entries() const { return *m_entries; }

    private:
        friend class SharedSchedule;
        ReadLock(const std::vector<ScheduleEntry>& entries, std::unique_lock<std::mutex> lock)
            : m_entries(&entries), m_lock(std::move(lock)) {}

        const std::vector<ScheduleEntry>* m_entries;
        std::unique_lock<std::mutex> m_lock;
    };

    class Lock {
    public:
        Lock(Lock&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr)),
              m_lock(std::move(other.m_lock)),
              m_exceptions(other.m_exceptions) {}
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        Lock& operator=(Lock&&) = delete;

        ~Lock() {
            if (m_owner != nullptr && std::uncaught_exceptions() > m_exceptions) {
                m_owner->m_failed = true;
            }
        }

        std::vector<ScheduleEntry>& entries() { return m_owner->m_entries; }

    private:
        friend class SharedSchedule;
        Lock(SharedSchedule& owner, std::unique_lock<std::mutex> lock)
            : m_owner(&owner), m_lock(std::move(lock)), m_exceptions(std::uncaught_exceptions()) {}

        SharedSchedule* m_owner;
        std::unique_lock<std::mutex> m_lock;
        int m_exceptions;
    };

    // Waits for the mutex. Refused (with k_poisoned_lock_text) once the
    // failure mark is set; the mutex is then released again at once.
    shell::Result<Lock> lock() {
        std::unique_lock<std::mutex> guard(m_mutex);
        if (m_failed) {
            return shell::fail(k_poisoned_lock_text);
        }
        return Lock(*this, std::move(guard));
    }

    // The same for reading only: the scheduler thread's heartbeat and scan.
    shell::Result<ReadLock> read() const {
        std::unique_lock<std::mutex> guard(m_mutex);
        if (m_failed) {
            return shell::fail(k_poisoned_lock_text);
        }
        return ReadLock(m_entries, std::move(guard));
    }

    [[nodiscard]] bool failed() const {
        const std::scoped_lock guard(m_mutex);
        return m_failed;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<ScheduleEntry> m_entries;
    bool m_failed = false;  // the failure mark; never cleared
};

// The shared schedule and the database path, copied together: every copy
// shares the same list and path.
struct Scheduler {
    std::shared_ptr<SharedSchedule> schedule;
    std::shared_ptr<const std::string> db_path;
};

// A scheduler with an empty list for the database at db_path.
Scheduler create_scheduler(std::string db_path);

}  // namespace scheduler
