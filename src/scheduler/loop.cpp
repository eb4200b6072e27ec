#include "scheduler/loop.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <thread>

#include "platform/console.hpp"
#include "scheduler/bell_payload.hpp"

namespace scheduler {
namespace {

using shell::Delivery;

std::string two_digits(unsigned value) {
    const std::string text = std::to_string(value);
    return text.size() < 2 ? "0" + text : text;
}

std::string bell_text(const BellKey& key) {
    return std::get<1>(key) + " - " + two_digits(std::get<3>(key)) + ":" +
           two_digits(std::get<4>(key));
}

bool same_minute(const BellKey& key, const ClockReading& now) {
    return std::get<0>(key) == now.date && std::get<2>(key) == now.weekday &&
           std::get<3>(key) == now.hour && std::get<4>(key) == now.minute;
}

bool write_heartbeat(const SharedSchedule& schedule, const ClockReading& now) {
    auto lock = schedule.read();
    if (!lock) {
        return false;
    }
    if (now.minute % 5 == 0 && now.second == 0) {
        platform::log_line("[Scheduler] Heartbeat: Day=" + std::to_string(now.weekday) +
                           ", Time=" + two_digits(now.hour) + ":" + two_digits(now.minute) +
                           ", Schedule Size=" + std::to_string(lock->entries().size()));
    }
    return true;
}

void mark_announced(LoopState& state, const BellKey& key) {
    platform::log_line("[Scheduler] Event başarıyla gönderildi: " + std::get<1>(key));
    state.announced_bells.insert(key);
}

// Takes in what the page has answered since the last pass: a bell a
// listener took is announced; one that no listener took in its minute is
// given up once the minute is over.
void settle_deliveries(LoopState& state, const ClockReading& now) {
    for (auto it = state.pending_bells.begin(); it != state.pending_bells.end();) {
        const auto outcome = it->second.delivery->outcome();
        if (outcome == Delivery::Outcome::taken) {
            mark_announced(state, it->first);
            it = state.pending_bells.erase(it);
        } else if (outcome == Delivery::Outcome::missed && !same_minute(it->first, now)) {
            platform::log_error("[Scheduler] Zil dakikası içinde dinleyen sayfaya ulaşmadı: " +
                                bell_text(it->first));
            it = state.pending_bells.erase(it);
        } else {
            ++it;
        }
    }
    // A day is kept beside today so that a clock set back over midnight
    // does not ring the evening's bells again.
    std::erase_if(state.announced_bells, [&now](const BellKey& key) {
        return std::get<0>(key) != now.date && std::get<0>(key) != now.date - 1;
    });
}

// Emits one bell; answers nothing, the outcome is kept in the state.
void announce(const LoopServices& services, LoopState& state, const ScheduleEntry& entry,
              BellKey key) {
    auto pending = state.pending_bells.find(key);
    if (pending != state.pending_bells.end()) {
        if (pending->second.delivery->outcome() != Delivery::Outcome::missed) {
            return;  // sent; the page has not answered yet
        }
        if (!pending->second.missed_before) {
            platform::log_line(
                "[Scheduler] Zili dinleyen sayfa yok, dakika içinde yeniden "
                "denenecek: " +
                entry.bell_type);
            pending->second.missed_before = true;
        }
    } else {
        platform::log_line("[Scheduler] Zil tetikleniyor: " + entry.bell_type + " - " +
                           two_digits(entry.hour) + ":" + two_digits(entry.minute) +
                           " (Gün: " + std::to_string(entry.day) + ")");
    }
    const BellPayload payload{entry.bell_type, entry.sound_file, entry.volume, entry.duration,
                              entry.music_broadcast};
    auto sent = services.emit("trigger-bell", to_json(payload));
    if (!sent) {
        // Not remembered, so the next pass of this minute tries again.
        platform::log_error("[Scheduler] Event gönderme hatası: " + sent.error());
        return;
    }
    if ((*sent)->outcome() == Delivery::Outcome::taken) {
        state.pending_bells.erase(key);
        mark_announced(state, key);
        return;
    }
    const bool missed_before =
        pending != state.pending_bells.end() && pending->second.missed_before;
    state.pending_bells.insert_or_assign(std::move(key), PendingBell{*sent, missed_before});
}

std::int32_t days_from_civil(int year, unsigned month, unsigned day) {
    return static_cast<std::int32_t>(
        std::chrono::sys_days(std::chrono::year(year) / std::chrono::month(month) /
                              std::chrono::day(day))
            .time_since_epoch()
            .count());
}

}  // namespace

ClockReading read_local_clock(WallTime instant) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
    // localtime_r keeps the zone it read first; tzset looks again (a stat of
    // /etc/localtime when TZ is unset, a new read only when it changed), so
    // a PC whose zone is corrected while the program runs rings at the new
    // hour without a restart.
    tzset();
    std::tm local{};
    localtime_r(&seconds, &local);
    ClockReading reading;
    // The C library counts weekdays from Sunday; the timetable from Monday.
    reading.weekday = static_cast<std::uint8_t>((local.tm_wday + 6) % 7);
    reading.hour = static_cast<std::uint8_t>(local.tm_hour);
    reading.minute = static_cast<std::uint8_t>(local.tm_min);
    // A leap second reads as 60; it belongs to the minute that is ending.
    reading.second = static_cast<std::uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    reading.date = days_from_civil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                   static_cast<unsigned>(local.tm_mday));
    return reading;
}

LoopServices system_loop_services(shell::AppHandle& app) {
    LoopServices services;
    services.now = [] { return std::chrono::system_clock::now(); };
    services.sleep_until = [](WallTime until) {
        // A relative sleep, at most a little over a second: a clock set back
        // while asleep must not hold the thread up for as long as the step.
        auto left = until - std::chrono::system_clock::now();
        left = std::min<std::chrono::system_clock::duration>(left, std::chrono::milliseconds(1100));
        if (left > std::chrono::system_clock::duration::zero()) {
            std::this_thread::sleep_for(left);
        }
    };
    services.read_clock = read_local_clock;
    services.emit =
        [&app](std::string_view event,
               const shell::Json& payload) -> shell::Result<std::shared_ptr<const Delivery>> {
        // An emit that throws is a failed emit: it is logged and retried like
        // any other, and it must not take the scheduler thread down.
        try {
            return app.emit_tracked(event, payload);
        } catch (const std::exception& error) {
            return shell::fail(error.what());
        } catch (...) {
            return shell::fail("unknown failure");
        }
    };
    return services;
}

bool run_scheduler_pass(const LoopServices& services, SharedSchedule& schedule, LoopState& state,
                        const ClockReading& now) {
    if (!write_heartbeat(schedule, now)) {
        return false;
    }
    auto lock = schedule.read();
    if (!lock) {
        return false;
    }
    settle_deliveries(state, now);
    for (const ScheduleEntry& entry : lock->entries()) {
        if (entry.day != now.weekday || entry.hour != now.hour || entry.minute != now.minute) {
            continue;
        }
        BellKey key{now.date, entry.bell_type, now.weekday, now.hour, now.minute};
        if (!state.announced_bells.contains(key)) {
            announce(services, state, entry, std::move(key));
        }
    }
    return true;
}

std::vector<WallSecond> seconds_due(LoopState& state, WallTime now) {
    using std::chrono::seconds;
    const auto current = std::chrono::floor<seconds>(now);
    std::vector<WallSecond> due;
    if (!state.last_second || current < *state.last_second ||
        current - *state.last_second > k_catch_up_limit) {
        due.push_back(current);
    } else {
        for (auto second = *state.last_second + seconds(1); second <= current;
             second += seconds(1)) {
            due.push_back(second);
        }
    }
    if (!due.empty()) {
        state.last_second = due.back();
    }
    return due;
}

void scheduler_loop(const LoopServices& services, const std::shared_ptr<SharedSchedule>& schedule) {
    using std::chrono::seconds;
    platform::log_line("[Scheduler] Arka plan thread'i başlatıldı.");
    LoopState state;
    services.sleep_until(std::chrono::floor<seconds>(services.now()) + seconds(1) +
                         k_past_second_boundary);
    while (true) {
        for (const WallSecond second : seconds_due(state, services.now())) {
            try {
                if (!run_scheduler_pass(services, *schedule, state, services.read_clock(second))) {
                    // The list may have been left half changed by a reload;
                    // ringing from it could ring wrong bells, so the thread
                    // stops.
                    platform::log_error("[Scheduler] Program kilidi bozuk, zil thread'i durdu.");
                    return;
                }
            } catch (const std::exception& error) {
                // The scan only reads, so nothing is left half done: the
                // failure costs this pass and the next one runs as usual.
                platform::log_error(std::string("[Scheduler] Zil taraması başarısız: ") +
                                    error.what());
            } catch (...) {
                platform::log_error("[Scheduler] Zil taraması başarısız.");
            }
        }
        // seconds_due always leaves the last second it handed out in the
        // state, which the analysis cannot see across the call.
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access)
        services.sleep_until(*state.last_second + seconds(1) + k_past_second_boundary);
    }
}

}  // namespace scheduler
