#include "scheduler/scheduler.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>
#include <utility>

#include "platform/console.hpp"
#include "scheduler/loader.hpp"
#include "scheduler/loop.hpp"

namespace scheduler {

Scheduler create_scheduler(std::string db_path) {
    return Scheduler{std::make_shared<SharedSchedule>(),
                     std::make_shared<const std::string>(std::move(db_path))};
}

shell::Result<void> start_scheduler(shell::AppHandle& app, const Scheduler& scheduler) {
    if (auto loaded = load_schedule(*scheduler.db_path); !loaded) {
        platform::log_error("[Scheduler] Başlangıç yüklemesi başarısız: " + loaded.error());
    } else {
        auto lock = scheduler.schedule->lock();
        if (!lock) {
            return shell::fail("Mutex kilitleme hatası: " + lock.error());
        }
        lock->entries() = std::move(*loaded);
    }

    try {
        // The thread gets the list only; it never sees the database path.
        std::thread thread([services = system_loop_services(app), schedule = scheduler.schedule] {
            pthread_setname_np(pthread_self(), "tz-scheduler");
            scheduler_loop(services, schedule);
        });
        // Nothing stops the thread: it rings until the process ends.
        thread.detach();
    } catch (const std::system_error& error) {
        return shell::fail(std::string("Zamanlayıcı thread'i başlatılamadı: ") + error.what());
    }
    return {};
}

shell::Result<std::string> reload_schedule(const Scheduler& scheduler) {
    platform::log_line("[Scheduler] Program yenileniyor...");
    // The database may wait up to its busy timeout; that happens before the
    // lock is taken so the scheduler thread is never held up by it.
    auto loaded = load_schedule(*scheduler.db_path);
    if (!loaded) {
        return shell::fail(loaded.error());
    }
    auto lock = scheduler.schedule->lock();
    if (!lock) {
        return shell::fail("Mutex kilitleme hatası: " + lock.error());
    }
    lock->entries() = std::move(*loaded);
    const std::string count = std::to_string(lock->entries().size());
    platform::log_line("[Scheduler] Program yenilendi: " + count + " zil zamanı.");
    return count + " zil zamanı yüklendi.";
}

}  // namespace scheduler
