#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "scheduler/schedule.hpp"
#include "shell/app.hpp"
#include "shell/events.hpp"
#include "shell/result.hpp"

namespace scheduler {

// An instant of the PC's wall clock.
using WallTime = std::chrono::system_clock::time_point;
using WallSecond = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;

// One reading of the PC's local clock.
struct ClockReading {
    std::uint8_t weekday = 0;  // 0 = Monday ... 6 = Sunday
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::int32_t date = 0;  // the local calendar date, in days since 1970-01-01
};

// The local time of an instant, in the system's time zone and
// daylight-saving rule as they are at the call, also after a change of the
// zone while the program runs.
ClockReading read_local_clock(WallTime instant);

// How far past a second's boundary a pass starts: close enough that a bell
// is announced at the start of its minute, far enough that the clock reads
// the new second.
inline constexpr std::chrono::milliseconds k_past_second_boundary{5};

// How many seconds a slow pass may hold up the loop before the seconds it
// missed are given up: up to that, the passes of those seconds run at once
// after it; beyond, the clock is taken to have jumped (set forward, a PC
// that slept) and only the current second is looked at.
inline constexpr std::chrono::seconds k_catch_up_limit{5};

// What the loop needs from the world, so tests can drive it with a clock,
// a sleep and an emitter of their own.
struct LoopServices {
    std::function<WallTime()> now;
    // Waits until the instant; it may come back early or late.
    std::function<void(WallTime)> sleep_until;
    std::function<ClockReading(WallTime)> read_clock;
    std::function<shell::Result<std::shared_ptr<const shell::Delivery>>(std::string_view event,
                                                                        const shell::Json& payload)>
        emit;
};

// Services on the real clock that emit through the application handle.
LoopServices system_loop_services(shell::AppHandle& app);

// A bell on a calendar date: (date, bell type, weekday, hour, minute).
using BellKey = std::tuple<std::int32_t, std::string, std::uint8_t, std::uint8_t, std::uint8_t>;

// An announcement sent to the page whose delivery is not yet known, or
// that no listener took and that is sent again in the next pass.
struct PendingBell {
    std::shared_ptr<const shell::Delivery> delivery;
    bool missed_before = false;  // "no listener" has been logged for it
};

// The thread's own memory between passes.
struct LoopState {
    // Every bell a page listener took, for today and yesterday: whatever the
    // clock does (set back a few seconds, a repeated daylight-saving hour),
    // a bell rings at most once on a date.
    std::set<BellKey> announced_bells;
    std::map<BellKey, PendingBell> pending_bells;
    // The wall second of the last pass.
    std::optional<WallSecond> last_second;
};

// One pass: heartbeat, then the announcements of the reading's minute.
// Answers false when the schedule carries the failure mark, which ends the
// thread.
bool run_scheduler_pass(const LoopServices& services, SharedSchedule& schedule, LoopState& state,
                        const ClockReading& now);

// The wall seconds to run passes for when the loop wakes at `now`, oldest
// first; it records the last of them in the state. One second normally;
// none when it woke early; the seconds a slow pass held up, up to
// k_catch_up_limit; only the current one after a jump of the clock.
std::vector<WallSecond> seconds_due(LoopState& state, WallTime now);

// The body of the scheduler thread: a pass at the start of every wall-clock
// second, for as long as the schedule does not carry the failure mark. A
// pass that throws costs only that pass.
void scheduler_loop(const LoopServices& services, const std::shared_ptr<SharedSchedule>& schedule);

}  // namespace scheduler
