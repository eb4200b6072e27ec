#include "scheduler/loop.hpp"

#include <chrono>
#include <ctime>
#include <exception>
#include <thread>

#include "platform/console.hpp"
#include "scheduler/bell_payload.hpp"

namespace scheduler {
namespace {

std::string two_digits(unsigned value) {
    std::string text = std::to_string(value);
    return text.size() < 2 ? "0" + text : text;
}

void write_heartbeat(SharedSchedule& schedule, const ClockReading& now, bool& failed) {
    auto lock = schedule.lock();
    if (!lock) {
        failed = true;
        return;
    }
    if (now.minute % 5 == 0 && now.second == 0) {
        platform::log_line("[Scheduler] Heartbeat: Day=" + std::to_string(now.weekday) +
                           ", Time=" + two_digits(now.hour) + ":" + two_digits(now.minute) +
                           ", Schedule Size=" + std::to_string(lock->entries().size()));
    }
}

}  // namespace

ClockReading read_local_clock() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    ClockReading reading;
    // The C library counts weekdays from Sunday; the timetable from Monday.
    reading.weekday = static_cast<std::uint8_t>((local.tm_wday + 6) % 7);
    reading.hour = static_cast<std::uint8_t>(local.tm_hour);
    reading.minute = static_cast<std::uint8_t>(local.tm_min);
    // A leap second reads as 60; it belongs to the minute that is ending.
    reading.second = static_cast<std::uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    return reading;
}

LoopServices system_loop_services(shell::AppHandle& app) {
    LoopServices services;
    services.sleep = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
    services.read_clock = read_local_clock;
    services.emit = [&app](std::string_view event,
                           const shell::Json& payload) -> shell::Result<void> {
        // An emit that throws is a failed emit: it is logged and retried like
        // any other, and it must not take the scheduler thread down.
        try {
            return app.emit(event, payload);
        } catch (const std::exception& error) {
            return shell::fail(error.what());
        }
    };
    return services;
}

bool run_scheduler_pass(const LoopServices& services, SharedSchedule& schedule, LoopState& state,
                        const ClockReading& now) {
    bool failed = false;
    write_heartbeat(schedule, now, failed);
    if (failed) {
        return false;
    }

    auto lock = schedule.lock();
    if (!lock) {
        return false;
    }
    for (const ScheduleEntry& entry : lock->entries()) {
        if (entry.day != now.weekday || entry.hour != now.hour || entry.minute != now.minute) {
            continue;
        }
        BellKey key{entry.bell_type, now.weekday, now.hour, now.minute};
        if (state.announced_bells.contains(key)) {
            continue;
        }
        BellPayload payload{entry.bell_type, entry.sound_file, entry.volume, entry.duration,
                            entry.music_broadcast};
        platform::log_line("[Scheduler] Zil tetikleniyor: " + entry.bell_type + " - " +
                           two_digits(entry.hour) + ":" + two_digits(entry.minute) +
                           " (Gün: " + std::to_string(entry.day) + ")");
        if (auto sent = services.emit("trigger-bell", to_json(payload)); sent) {
            platform::log_line("[Scheduler] Event başarıyla gönderildi: " + entry.bell_type);
            state.announced_bells.insert(std::move(key));
        } else {
            // Not remembered, so the next pass of this minute tries again.
            platform::log_error("[Scheduler] Event gönderme hatası: " + sent.error());
        }
    }
    // Only the keys of earlier minutes go. The set is ordered by bell type
    // first, so in the first pass of a minute its first key may be an older
    // minute's bell while a key just added belongs to this one: emptying the
    // whole set then would announce this minute's bell a second time.
    std::erase_if(state.announced_bells, [&now](const BellKey& key) {
        return std::get<1>(key) != now.weekday || std::get<2>(key) != now.hour ||
               std::get<3>(key) != now.minute;
    });
    return true;
}

void scheduler_loop(const LoopServices& services, std::shared_ptr<SharedSchedule> schedule) {
    platform::log_line("[Scheduler] Arka plan thread'i başlatıldı.");
    LoopState state;
    while (true) {
        services.sleep();
        try {
            if (!run_scheduler_pass(services, *schedule, state, services.read_clock())) {
                // The list may have been left half changed; ringing from it
                // could ring wrong bells, so the thread stops.
                platform::log_error("[Scheduler] Program kilidi bozuk, zil thread'i durdu.");
                return;
            }
        } catch (const std::exception& error) {
            // A failure inside the lock has set the failure mark, which the
            // next pass sees; any other failure only costs this pass.
            platform::log_error(std::string("[Scheduler] Zil taraması başarısız: ") + error.what());
        }
    }
}

}  // namespace scheduler
