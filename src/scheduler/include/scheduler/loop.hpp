#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "scheduler/schedule.hpp"
#include "shell/app.hpp"
#include "shell/result.hpp"

namespace scheduler {

// One reading of the PC's local clock.
struct ClockReading {
    std::uint8_t weekday = 0;  // 0 = Monday ... 6 = Sunday
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
};

// The local time now, in the system's time zone and daylight-saving rule.
ClockReading read_local_clock();

// What the loop needs from the world, so tests can drive it with a clock,
// a sleep and an emitter of their own.
struct LoopServices {
    std::function<void()> sleep;  // waits one second
    std::function<ClockReading()> read_clock;
    std::function<shell::Result<void>(std::string_view event, const shell::Json& payload)> emit;
};

// Services on the real clock that emit through the application handle.
LoopServices system_loop_services(shell::AppHandle& app);

// A bell announced in the current minute: (bell type, weekday, hour, minute).
using BellKey = std::tuple<std::string, std::uint8_t, std::uint8_t, std::uint8_t>;

// The thread's own memory between passes.
struct LoopState {
    std::set<BellKey> announced_bells;
};

// One pass after the sleep: heartbeat, then the announcements of the
// reading's minute. Answers false when the schedule carries the failure
// mark, which ends the thread.
bool run_scheduler_pass(const LoopServices& services, SharedSchedule& schedule, LoopState& state,
                        const ClockReading& now);

// The body of the scheduler thread: a pass every second, for as long as the
// schedule does not carry the failure mark.
void scheduler_loop(const LoopServices& services, std::shared_ptr<SharedSchedule> schedule);

}  // namespace scheduler
