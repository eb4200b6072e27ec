#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "scheduler/bell_payload.hpp"
#include "scheduler/loop.hpp"

namespace {

using scheduler::ClockReading;
using scheduler::ScheduleEntry;
using testing::HasSubstr;

ScheduleEntry bell(std::string type, std::uint8_t day, std::uint8_t hour, std::uint8_t minute,
                   std::string sound = "public/sounds/bell.mp3") {
    return ScheduleEntry{std::move(type), std::move(sound), 30, true, day, hour, minute, 80};
}

// Sets the failure mark the way a real fault does: an exception leaves the
// scope while the schedule is locked.
void fail_inside_the_lock(scheduler::SharedSchedule& schedule) {
    try {
        auto lock = schedule.lock();
        throw std::runtime_error("fault while holding the schedule");
    } catch (const std::runtime_error&) {
    }
}

// Drives single passes with chosen clock readings and records every emit.
class SchedulerPass : public testing::Test {
protected:
    SchedulerPass() {
        m_services.emit = [this](std::string_view event,
                                 const shell::Json& payload) -> shell::Result<void> {
            m_attempts.push_back(payload["bell_type"].get<std::string>());
            if (!m_emit_failures.empty()) {
                auto failure = m_emit_failures.front();
                m_emit_failures.pop_front();
                if (!failure.empty())
                    return shell::fail(failure);
            }
            EXPECT_EQ(event, "trigger-bell");
            m_delivered.push_back(payload);
            return {};
        };
    }

    void set_list(std::vector<ScheduleEntry> entries) {
        auto lock = m_schedule.lock();
        ASSERT_TRUE(lock);
        lock->entries() = std::move(entries);
    }

    // Runs one pass at each reading; answers what it wrote to standard output.
    std::string run(std::initializer_list<ClockReading> readings) {
        testing::internal::CaptureStdout();
        for (const auto& now : readings) {
            EXPECT_TRUE(scheduler::run_scheduler_pass(m_services, m_schedule, m_state, now));
        }
        return testing::internal::GetCapturedStdout();
    }

    std::vector<std::string> delivered_types() const {
        std::vector<std::string> types;
        for (const auto& payload : m_delivered)
            types.push_back(payload["bell_type"]);
        return types;
    }

    scheduler::LoopServices m_services;
    scheduler::SharedSchedule m_schedule;
    scheduler::LoopState m_state;
    std::deque<std::string> m_emit_failures;  // "" lets the emit through
    std::vector<std::string> m_attempts;
    std::vector<shell::Json> m_delivered;
};

// Every second of a minute.
std::vector<ClockReading> whole_minute(std::uint8_t day, std::uint8_t hour, std::uint8_t minute) {
    std::vector<ClockReading> seconds;
    for (std::uint8_t s = 0; s < 60; ++s)
        seconds.push_back({day, hour, minute, s});
    return seconds;
}

TEST_F(SchedulerPass, AnnouncesEachBellOnceInItsMinute) {
    set_list({bell("exit", 2, 8, 5), bell("entry", 3, 8, 5), bell("entry", 2, 8, 6)});

    testing::internal::CaptureStdout();
    for (const auto& now : whole_minute(2, 8, 5)) {
        ASSERT_TRUE(scheduler::run_scheduler_pass(m_services, m_schedule, m_state, now));
    }
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_THAT(delivered_types(), testing::ElementsAre("exit"));
    EXPECT_EQ(
        m_delivered[0].dump(),
        R"({"bell_type":"exit","sound_file":"public/sounds/bell.mp3","volume":80,"duration":30,"music_broadcast":true})");
    EXPECT_THAT(out, HasSubstr("[Scheduler] Zil tetikleniyor: exit - 08:05 (Gün: 2)\n"
                               "[Scheduler] Event başarıyla gönderildi: exit\n"));

    run({{2, 8, 6, 0}, {2, 8, 6, 1}});
    EXPECT_THAT(delivered_types(), testing::ElementsAre("exit", "entry"));
}

TEST_F(SchedulerPass, TwoKindsInOneMinuteRingInListOrder) {
    set_list({bell("teacher", 0, 9, 15), bell("entry", 0, 9, 15)});
    run({{0, 9, 15, 0}, {0, 9, 15, 1}});
    EXPECT_THAT(delivered_types(), testing::ElementsAre("teacher", "entry"));
}

TEST_F(SchedulerPass, OneKindTwiceInOneMinuteRingsOnceWithTheFirstSound) {
    set_list({bell("entry", 0, 9, 15, "first.mp3"), bell("entry", 0, 9, 15, "second.mp3")});
    run({{0, 9, 15, 0}, {0, 9, 15, 1}});
    ASSERT_EQ(m_delivered.size(), 1U);
    EXPECT_EQ(m_delivered[0]["sound_file"], "first.mp3");
}

TEST_F(SchedulerPass, AFailedEmitIsRetriedWithinTheMinuteOnly) {
    set_list({bell("exit", 0, 10, 0), bell("entry", 0, 10, 1)});
    m_emit_failures = {"pencere yok"};

    testing::internal::CaptureStderr();
    run({{0, 10, 0, 0}, {0, 10, 0, 1}, {0, 10, 0, 2}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Scheduler] Event gönderme hatası: pencere yok\n");
    EXPECT_THAT(m_attempts, testing::ElementsAre("exit", "exit"));
    EXPECT_THAT(delivered_types(), testing::ElementsAre("exit"));

    // A bell whose every emit of its minute fails is not rung afterwards.
    m_emit_failures.assign(60, "pencere yok");
    testing::internal::CaptureStderr();
    for (const auto& now : whole_minute(0, 10, 1)) {
        scheduler::run_scheduler_pass(m_services, m_schedule, m_state, now);
    }
    testing::internal::GetCapturedStderr();
    run({{0, 10, 2, 0}, {0, 10, 2, 1}});
    EXPECT_THAT(delivered_types(), testing::ElementsAre("exit"));
}

TEST_F(SchedulerPass, ARefreshWithinTheMinuteRingsOnlyWhatIsNew) {
    set_list({bell("entry", 4, 13, 40)});
    run({{4, 13, 40, 0}});

    // The reload swaps in a new list holding the same bell and a new one.
    set_list({bell("entry", 4, 13, 40), bell("exit", 4, 13, 40)});
    run({{4, 13, 40, 20}, {4, 13, 40, 21}});
    EXPECT_THAT(delivered_types(), testing::ElementsAre("entry", "exit"));
}

// The set of announced bells is kept in key order; an older minute's key that
// sorts ahead of a key just added must not take the new key with it when the
// set is emptied, or the bell of the new minute would ring a second time.
TEST_F(SchedulerPass, BellsOfConsecutiveMinutesEachRingOnce) {
    const struct {
        const char* earlier;
        const char* later;
    } cases[] = {{"entry", "entry"}, {"entry", "exit"}, {"exit", "teacher"}, {"teacher", "entry"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.earlier) + " then " + c.later);
        m_delivered.clear();
        m_state = {};
        set_list({bell(c.earlier, 1, 8, 29), bell(c.later, 1, 8, 30)});
        run({{1, 8, 29, 58}, {1, 8, 29, 59}, {1, 8, 30, 0}, {1, 8, 30, 1}, {1, 8, 30, 2}});
        EXPECT_THAT(delivered_types(), testing::ElementsAre(c.earlier, c.later));
    }
}

TEST_F(SchedulerPass, AClockSetBackRingsTheRecurringMinuteAgain) {
    set_list({bell("entry", 1, 8, 30)});
    run({{1, 8, 30, 10}, {1, 8, 31, 0}, {1, 8, 30, 0}, {1, 8, 30, 1}});
    EXPECT_THAT(delivered_types(), testing::ElementsAre("entry", "entry"));
}

TEST_F(SchedulerPass, AClockSetForwardOverABellNeverRingsIt) {
    set_list({bell("entry", 1, 8, 30)});
    run({{1, 8, 29, 59}, {1, 8, 45, 0}, {1, 8, 45, 1}});
    EXPECT_TRUE(m_delivered.empty());
}

TEST_F(SchedulerPass, WritesTheHeartbeatAtFiveMinuteMarksOnly) {
    std::string out = run({{6, 7, 5, 0}, {6, 7, 5, 1}, {6, 7, 6, 0}, {6, 14, 0, 0}});
    EXPECT_EQ(out,
              "[Scheduler] Heartbeat: Day=6, Time=07:05, Schedule Size=0\n"
              "[Scheduler] Heartbeat: Day=6, Time=14:00, Schedule Size=0\n");

    set_list({bell("entry", 0, 8, 0), bell("exit", 0, 8, 40)});
    EXPECT_EQ(run({{3, 10, 55, 0}}), "[Scheduler] Heartbeat: Day=3, Time=10:55, Schedule Size=2\n");
}

TEST_F(SchedulerPass, StopsWhenTheScheduleCarriesTheFailureMark) {
    set_list({bell("entry", 0, 8, 0)});
    fail_inside_the_lock(m_schedule);
    EXPECT_FALSE(scheduler::run_scheduler_pass(m_services, m_schedule, m_state, {0, 8, 0, 0}));
    EXPECT_TRUE(m_attempts.empty());
}

TEST(SchedulerLoop, RunsAPassAfterEverySleepUntilTheFailureMarkIsSet) {
    auto schedule = std::make_shared<scheduler::SharedSchedule>();
    {
        auto lock = schedule->lock();
        lock->entries() = {bell("entry", 5, 12, 0)};
    }
    std::deque<ClockReading> clock = {{5, 11, 59, 59}, {5, 12, 0, 0}, {5, 12, 0, 1}};
    std::vector<std::string> rung;
    int sleeps = 0;
    scheduler::LoopServices services;
    services.read_clock = [&] {
        auto now = clock.front();
        clock.pop_front();
        return now;
    };
    services.sleep = [&] {
        ++sleeps;
        if (clock.empty())
            fail_inside_the_lock(*schedule);
    };
    services.emit = [&](std::string_view, const shell::Json& payload) -> shell::Result<void> {
        rung.push_back(payload.dump());
        return {};
    };

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    scheduler::scheduler_loop(services, schedule);
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();

    EXPECT_EQ(sleeps, 4);
    EXPECT_EQ(rung.size(), 1U);
    EXPECT_THAT(out, testing::StartsWith("[Scheduler] Arka plan thread'i başlatıldı.\n"));
    EXPECT_THAT(out, HasSubstr("[Scheduler] Heartbeat: Day=5, Time=12:00, Schedule Size=1\n"));
}

TEST(SchedulerLoop, AnEmitThatThrowsCostsOnlyThatPass) {
    auto schedule = std::make_shared<scheduler::SharedSchedule>();
    {
        auto lock = schedule->lock();
        lock->entries() = {bell("entry", 0, 8, 0)};
    }
    int passes = 0;
    scheduler::LoopServices services;
    services.read_clock = [&] { return ClockReading{0, 8, 0, static_cast<std::uint8_t>(passes)}; };
    services.sleep = [&] {
        if (++passes == 3)
            fail_inside_the_lock(*schedule);
    };
    services.emit = [&](std::string_view, const shell::Json&) -> shell::Result<void> {
        throw std::runtime_error("emit crashed");
    };

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    scheduler::scheduler_loop(services, schedule);
    testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();

    // The throw inside the scan marked the schedule, so the thread ended at
    // the next pass instead of crashing the program.
    EXPECT_EQ(passes, 2);
    EXPECT_THAT(err, HasSubstr("emit crashed"));
    EXPECT_TRUE(schedule->failed());
}

TEST(BellPayload, IsWrittenCompactlyWithItsKeysInOrder) {
    EXPECT_EQ(
        scheduler::write_bell_payload({"exit", "public/sounds/vibes.mp3", 80, 30, true}),
        R"({"bell_type":"exit","sound_file":"public/sounds/vibes.mp3","volume":80,"duration":30,"music_broadcast":true})");
    EXPECT_EQ(
        scheduler::write_bell_payload({"entry", "C:\\Zil\\\"ş\".mp3", 0, 65535, false}),
        R"({"bell_type":"entry","sound_file":"C:\\Zil\\\"ş\".mp3","volume":0,"duration":65535,"music_broadcast":false})");
    // Bytes that are not UTF-8 do not stop the bell.
    EXPECT_EQ(scheduler::write_bell_payload({"entry", "a\xff.mp3", 1, 2, false}),
              "{\"bell_type\":\"entry\",\"sound_file\":\"a\xEF\xBF\xBD.mp3\",\"volume\":1,"
              "\"duration\":2,\"music_broadcast\":false}");
}

}  // namespace
