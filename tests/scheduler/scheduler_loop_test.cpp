#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_app.hpp"
#include "scheduler/bell_payload.hpp"
#include "scheduler/loop.hpp"

namespace {

using scheduler::ClockReading;
using scheduler::ScheduleEntry;
using scheduler::WallSecond;
using scheduler::WallTime;
using shell::Delivery;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::HasSubstr;

// 2026-01-06, a Tuesday, as days since 1970-01-01.
constexpr std::int32_t k_date = 20459;

ScheduleEntry bell(std::string type, std::uint8_t day, std::uint8_t hour, std::uint8_t minute,
                   std::string sound = "public/sounds/bell.mp3") {
    return ScheduleEntry{std::move(type), std::move(sound), 30, true, day, hour, minute, 80};
}

// Sets the failure mark the way a real fault does: an exception leaves the
// scope while the schedule is locked for writing.
void fail_inside_the_lock(scheduler::SharedSchedule& schedule) {
    try {
        [[maybe_unused]] auto lock = schedule.lock();
        throw std::runtime_error("fault while holding the schedule");
    } catch (const std::runtime_error&) {  // NOLINT(bugprone-empty-catch)
        // The exception was the fault to make; the mark it left is the point.
    }
}

// The local clock of an instant read as UTC, so tests do not depend on the
// machine's time zone: 1970-01-01 was a Thursday (weekday 3).
ClockReading utc_reading(WallTime instant) {
    const auto total = std::chrono::floor<seconds>(instant).time_since_epoch().count();
    const auto days = static_cast<std::int32_t>(total / 86400);
    const auto in_day = total % 86400;
    return ClockReading{
        static_cast<std::uint8_t>((days + 3) % 7), static_cast<std::uint8_t>(in_day / 3600),
        static_cast<std::uint8_t>(in_day / 60 % 60), static_cast<std::uint8_t>(in_day % 60), days};
}

// Drives single passes with chosen clock readings. Every emit is recorded
// with its delivery; the page's answer is the next of m_outcomes (taken
// when none is left), and an empty answer leaves the delivery pending for
// the test to settle.
class SchedulerPass : public testing::Test {
protected:
    using Outcome = std::optional<Delivery::Outcome>;

    SchedulerPass() {
        m_services.emit =
            [this](std::string_view event,
                   const shell::Json& payload) -> shell::Result<std::shared_ptr<const Delivery>> {
            EXPECT_EQ(event, "trigger-bell");
            m_attempts.push_back(payload["bell_type"].get<std::string>());
            if (!m_emit_failures.empty()) {
                auto failure = m_emit_failures.front();
                m_emit_failures.pop_front();
                if (!failure.empty()) {
                    return shell::fail(failure);
                }
            }
            Outcome outcome = Delivery::Outcome::taken;
            if (!m_outcomes.empty()) {
                outcome = m_outcomes.front();
                m_outcomes.pop_front();
            }
            auto delivery = std::make_shared<Delivery>();
            if (outcome) {
                delivery->settle(*outcome);
            }
            m_sent.push_back({payload, delivery});
            return std::shared_ptr<const Delivery>(delivery);
        };
    }

    void set_list(std::vector<ScheduleEntry> entries) {
        auto lock = m_schedule.lock();
        ASSERT_TRUE(lock);
        lock->entries() = std::move(entries);
    }

    // Runs one pass at each reading; answers what it wrote to standard output.
    std::string run(const std::vector<ClockReading>& readings) {
        testing::internal::CaptureStdout();
        for (const auto& now : readings) {
            EXPECT_TRUE(scheduler::run_scheduler_pass(m_services, m_schedule, m_state, now));
        }
        return testing::internal::GetCapturedStdout();
    }

    // The bell types of the emits a page listener took, in order.
    std::vector<std::string> delivered_types() const {
        std::vector<std::string> types;
        for (const auto& sent : m_sent) {
            if (sent.delivery->outcome() == Delivery::Outcome::taken) {
                types.push_back(sent.payload["bell_type"]);
            }
        }
        return types;
    }

    struct Sent {
        shell::Json payload;
        std::shared_ptr<Delivery> delivery;
    };

    scheduler::LoopServices m_services;
    scheduler::SharedSchedule m_schedule;
    scheduler::LoopState m_state;
    std::deque<std::string> m_emit_failures;  // "" lets the emit through
    std::deque<Outcome> m_outcomes;
    std::vector<std::string> m_attempts;
    std::vector<Sent> m_sent;
};

// Every second of a minute.
std::vector<ClockReading> whole_minute(std::uint8_t day, std::uint8_t hour, std::uint8_t minute,
                                       std::int32_t date = k_date) {
    std::vector<ClockReading> seconds;
    seconds.reserve(60);
    for (std::uint8_t s = 0; s < 60; ++s) {
        seconds.push_back({day, hour, minute, s, date});
    }
    return seconds;
}

TEST_F(SchedulerPass, AnnouncesEachBellOnceInItsMinute) {
    set_list({bell("exit", 2, 8, 5), bell("entry", 3, 8, 5), bell("entry", 2, 8, 6)});

    const std::string out = run(whole_minute(2, 8, 5));

    EXPECT_THAT(delivered_types(), testing::ElementsAre("exit"));
    EXPECT_EQ(
        m_sent[0].payload.dump(),
        R"({"bell_type":"exit","sound_file":"public/sounds/bell.mp3","volume":80,"duration":30,"music_broadcast":true})");
    EXPECT_THAT(out, HasSubstr("[Scheduler] Zil tetikleniyor: exit - 08:05 (Gün: 2)\n"
                               "[Scheduler] Event başarıyla gönderildi: exit\n"));

    run({{2, 8, 6, 0, k_date}, {2, 8, 6, 1, k_date}});
    EXPECT_THAT(delivered_types(), testing::ElementsAre("exit", "entry"));
}

TEST_F(SchedulerPass, TwoKindsInOneMinuteRingInListOrder) {
    set_list({bell("teacher", 0, 9, 15), bell("entry", 0, 9, 15)});
    run({{0, 9, 15, 0, k_date}, {0, 9, 15, 1, k_date}});
    EXPECT_THAT(delivered_types(), testing::ElementsAre("teacher", "entry"));
}

TEST_F(SchedulerPass, OneKindTwiceInOneMinuteRingsOnceWithTheFirstSound) {
    set_list({bell("entry", 0, 9, 15, "first.mp3"), bell("entry", 0, 9, 15, "second.mp3")});
    run({{0, 9, 15, 0, k_date}, {0, 9, 15, 1, k_date}});
    ASSERT_EQ(m_sent.size(), 1U);
    EXPECT_EQ(m_sent[0].payload["sound_file"], "first.mp3");
}

TEST_F(SchedulerPass, AFailedEmitIsRetriedWithinTheMinuteOnly) {
    set_list({bell("exit", 0, 10, 0), bell("entry", 0, 10, 1)});
    m_emit_failures = {"pencere yok"};

    testing::internal::CaptureStderr();
    run({{0, 10, 0, 0, k_date}, {0, 10, 0, 1, k_date}, {0, 10, 0, 2, k_date}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Scheduler] Event gönderme hatası: pencere yok\n");
    EXPECT_THAT(m_attempts, testing::ElementsAre("exit", "exit"));
    EXPECT_THAT(delivered_types(), testing::ElementsAre("exit"));

    // A bell whose every emit of its minute fails is not rung afterwards.
    m_emit_failures.assign(60, "pencere yok");
    testing::internal::CaptureStderr();
    run(whole_minute(0, 10, 1));
    testing::internal::GetCapturedStderr();
    run({{0, 10, 2, 0, k_date}, {0, 10, 2, 1, k_date}});
    EXPECT_THAT(delivered_types(), testing::ElementsAre("exit"));
}

// An emit reaches the page only when a listener is there: at start-up
// inside a bell's minute, or while the page reloads, nobody hears it. Such
// a bell is sent again by the next pass of its minute, and rung once.
TEST_F(SchedulerPass, AnEmitNoListenerTookIsDeliveredByALaterPassOfItsMinuteOnce) {
    set_list({bell("entry", 1, 7, 51)});
    // Missed twice, then an answer that is still on its way for two passes.
    m_outcomes = {Delivery::Outcome::missed, Delivery::Outcome::missed, std::nullopt};

    auto minute = whole_minute(1, 7, 51);
    std::string out = run({minute.begin(), minute.begin() + 5});
    ASSERT_EQ(m_sent.size(), 3U);
    EXPECT_EQ(m_sent[2].delivery->outcome(), Delivery::Outcome::pending);
    EXPECT_THAT(delivered_types(), testing::IsEmpty())
        << "nothing is counted before the page answers";

    m_sent[2].delivery->settle(Delivery::Outcome::taken);
    out += run({minute.begin() + 5, minute.end()});
    EXPECT_THAT(m_attempts, testing::ElementsAre("entry", "entry", "entry"));
    EXPECT_THAT(delivered_types(), testing::ElementsAre("entry"));
    EXPECT_EQ(out,
              "[Scheduler] Zil tetikleniyor: entry - 07:51 (Gün: 1)\n"
              "[Scheduler] Zili dinleyen sayfa yok, dakika içinde yeniden denenecek: entry\n"
              "[Scheduler] Event başarıyla gönderildi: entry\n");
}

TEST_F(SchedulerPass, ABellNoListenerTookInItsWholeMinuteIsGivenUpAfterIt) {
    set_list({bell("exit", 4, 12, 0)});
    m_outcomes.assign(60, Delivery::Outcome::missed);
    run(whole_minute(4, 12, 0));
    EXPECT_EQ(m_attempts.size(), 60U);

    testing::internal::CaptureStderr();
    run({{4, 12, 1, 0, k_date}, {4, 12, 1, 1, k_date}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Scheduler] Zil dakikası içinde dinleyen sayfaya ulaşmadı: exit - 12:00\n");
    EXPECT_EQ(m_attempts.size(), 60U);
    EXPECT_THAT(delivered_types(), testing::IsEmpty());
}

TEST_F(SchedulerPass, ARefreshWithinTheMinuteRingsOnlyWhatIsNew) {
    set_list({bell("entry", 4, 13, 40)});
    run({{4, 13, 40, 0, k_date}});

    // The reload swaps in a new list holding the same bell and a new one.
    set_list({bell("entry", 4, 13, 40), bell("exit", 4, 13, 40)});
    run({{4, 13, 40, 20, k_date}, {4, 13, 40, 21, k_date}});
    EXPECT_THAT(delivered_types(), testing::ElementsAre("entry", "exit"));
}

TEST_F(SchedulerPass, BellsOfConsecutiveMinutesEachRingOnce) {
    struct Case {
        const char* earlier;
        const char* later;
    };
    const auto cases = std::to_array<Case>(
        {{"entry", "entry"}, {"entry", "exit"}, {"exit", "teacher"}, {"teacher", "entry"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.earlier) + " then " + c.later);
        m_sent.clear();
        m_state = {};
        set_list({bell(c.earlier, 1, 8, 29), bell(c.later, 1, 8, 30)});
        run({{1, 8, 29, 58, k_date},
             {1, 8, 29, 59, k_date},
             {1, 8, 30, 0, k_date},
             {1, 8, 30, 1, k_date},
             {1, 8, 30, 2, k_date}});
        EXPECT_THAT(delivered_types(), testing::ElementsAre(c.earlier, c.later));
    }
}

// A bell is rung at most once on its date, whatever the clock does in
// between; on another date it rings again.
TEST_F(SchedulerPass, WhateverTheClockDoesABellRingsOncePerDate) {
    struct Case {
        const char* name;
        std::vector<ClockReading> readings;
        std::size_t rings;
    };
    const auto cases = std::to_array<Case>({
        {"a time sync steps the clock back 5 s inside the minute",
         {{1, 8, 30, 10, k_date},
          {1, 8, 30, 11, k_date},
          {1, 8, 30, 6, k_date},
          {1, 8, 30, 7, k_date},
          {1, 8, 30, 8, k_date}},
         1},
        {"a step back 5 s just after the minute began, into the one before",
         {{1, 8, 30, 0, k_date},
          {1, 8, 30, 1, k_date},
          {1, 8, 29, 57, k_date},
          {1, 8, 29, 58, k_date},
          {1, 8, 29, 59, k_date},
          {1, 8, 30, 0, k_date},
          {1, 8, 30, 1, k_date}},
         1},
        {"the daylight-saving night repeats the hour",
         {{1, 8, 30, 0, k_date},
          {1, 8, 31, 0, k_date},
          {1, 8, 59, 59, k_date},
          {1, 8, 0, 0, k_date},
          {1, 8, 30, 0, k_date},
          {1, 8, 30, 1, k_date}},
         1},
        {"the same weekday a week later",
         {{1, 8, 30, 0, k_date}, {1, 8, 30, 0, k_date + 7}, {1, 8, 30, 1, k_date + 7}},
         2},
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_sent.clear();
        m_state = {};
        set_list({bell("entry", 1, 8, 30)});
        run(c.readings);
        EXPECT_EQ(delivered_types().size(), c.rings);
    }
}

TEST_F(SchedulerPass, AClockSetBackOverMidnightDoesNotRingTheEveningAgain) {
    set_list({bell("exit", 1, 23, 59)});
    run({{1, 23, 59, 30, k_date},
         {2, 0, 0, 1, k_date + 1},
         {1, 23, 59, 58, k_date},
         {1, 23, 59, 59, k_date}});
    EXPECT_THAT(delivered_types(), testing::ElementsAre("exit"));
}

TEST_F(SchedulerPass, AClockSetForwardOverABellNeverRingsIt) {
    set_list({bell("entry", 1, 8, 30)});
    run({{1, 8, 29, 59, k_date}, {1, 8, 45, 0, k_date}, {1, 8, 45, 1, k_date}});
    EXPECT_TRUE(m_sent.empty());
}

TEST_F(SchedulerPass, WritesTheHeartbeatAtFiveMinuteMarksOnly) {
    const std::string out = run(
        {{6, 7, 5, 0, k_date}, {6, 7, 5, 1, k_date}, {6, 7, 6, 0, k_date}, {6, 14, 0, 0, k_date}});
    EXPECT_EQ(out,
              "[Scheduler] Heartbeat: Day=6, Time=07:05, Schedule Size=0\n"
              "[Scheduler] Heartbeat: Day=6, Time=14:00, Schedule Size=0\n");

    set_list({bell("entry", 0, 8, 0), bell("exit", 0, 8, 40)});
    EXPECT_EQ(run({{3, 10, 55, 0, k_date}}),
              "[Scheduler] Heartbeat: Day=3, Time=10:55, Schedule Size=2\n");
}

TEST_F(SchedulerPass, StopsWhenTheScheduleCarriesTheFailureMark) {
    set_list({bell("entry", 0, 8, 0)});
    fail_inside_the_lock(m_schedule);
    EXPECT_FALSE(
        scheduler::run_scheduler_pass(m_services, m_schedule, m_state, {0, 8, 0, 0, k_date}));
    EXPECT_TRUE(m_attempts.empty());
}

// The wall seconds a waking loop runs passes for.
TEST(SecondsDue, OnePassForEveryWallSecondNoneTwice) {
    const WallSecond base{seconds(1'766'000'000)};
    struct Case {
        const char* name;
        std::optional<WallSecond> last;
        WallTime now;
        std::vector<WallSecond> due;
    };
    const auto cases = std::to_array<Case>({
        {"the first wake", std::nullopt, base + milliseconds(5), {base}},
        {"on time", base, base + seconds(1) + milliseconds(5), {base + seconds(1)}},
        {"woken early", base, base + milliseconds(900), {}},
        {"after a slow pass",
         base,
         base + milliseconds(3200),
         {base + seconds(1), base + seconds(2), base + seconds(3)}},
        {"the clock set forward an hour",
         base,
         base + seconds(3600) + milliseconds(5),
         {base + seconds(3600)}},
        {"the clock set back 5 s", base, base - seconds(5) + milliseconds(5), {base - seconds(5)}},
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scheduler::LoopState state;
        state.last_second = c.last;
        EXPECT_EQ(scheduler::seconds_due(state, c.now), c.due);
        EXPECT_EQ(state.last_second, c.due.empty() ? c.last : c.due.back());
    }
}

// The loop on an injected wall clock: a sleep moves the clock to the
// instant asked for, an emit may take time, and the loop ends once the
// schedule is marked after the passes the test wants.
class SchedulerLoop : public testing::Test {
protected:
    SchedulerLoop() {
        m_services.now = [this] { return m_now; };
        m_services.sleep_until = [this](WallTime until) {
            m_sleeps.push_back(until);
            m_now = std::max(m_now, until);
            if (m_sleeps.size() == m_sleeps_before_stop) {
                fail_inside_the_lock(*m_schedule);
            }
        };
        m_services.read_clock = [this](WallTime instant) {
            m_pass_starts.push_back(m_now);
            m_read_seconds.push_back(std::chrono::floor<seconds>(instant));
            return utc_reading(instant);
        };
        m_services.emit =
            [this](std::string_view,
                   const shell::Json& payload) -> shell::Result<std::shared_ptr<const Delivery>> {
            if (m_on_emit) {
                m_on_emit();
            }
            m_rung.push_back(payload["bell_type"]);
            auto delivery = std::make_shared<Delivery>();
            delivery->settle(Delivery::Outcome::taken);
            return std::shared_ptr<const Delivery>(delivery);
        };
    }

    void set_list(std::vector<ScheduleEntry> entries) {
        auto lock = m_schedule->lock();
        ASSERT_TRUE(lock);
        lock->entries() = std::move(entries);
    }

    // Runs the loop until the given number of sleeps; answers its stderr.
    std::string run_loop(std::size_t sleeps) {
        m_sleeps_before_stop = sleeps;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        scheduler::scheduler_loop(m_services, m_schedule);
        m_out = testing::internal::GetCapturedStdout();
        return testing::internal::GetCapturedStderr();
    }

    // 2026-01-06 08:29:57.437 UTC, a Tuesday.
    const WallSecond m_start{seconds((k_date * 86400LL) + (8LL * 3600) + (29LL * 60) + 57)};
    WallTime m_now = m_start + milliseconds(437);
    scheduler::LoopServices m_services;
    std::shared_ptr<scheduler::SharedSchedule> m_schedule =
        std::make_shared<scheduler::SharedSchedule>();
    std::size_t m_sleeps_before_stop = 0;
    std::vector<WallTime> m_sleeps;
    std::vector<WallTime> m_pass_starts;
    std::vector<WallSecond> m_read_seconds;
    std::vector<std::string> m_rung;
    std::function<void()> m_on_emit;
    std::string m_out;
};

TEST_F(SchedulerLoop, PassesRunAtSecondBoundariesOneASecondAcrossASlowPass) {
    set_list({bell("entry", 1, 8, 30)});
    // The pass that announces the bell, at 08:30:00, takes 2.6 s.
    m_on_emit = [this] { m_now += milliseconds(2600); };

    const std::string err = run_loop(8);
    EXPECT_EQ(err, "[Scheduler] Program kilidi bozuk, zil thread'i durdu.\n");

    // Every wall second from the first boundary on has its one pass.
    std::vector<WallSecond> expected;
    for (int i = 1; i <= 9; ++i) {
        expected.push_back(m_start + seconds(i));
    }
    EXPECT_EQ(m_read_seconds, expected);
    // Each sleep ends a few milliseconds past a second's boundary, and no
    // pass starts before the second it reads has begun.
    for (const auto& until : m_sleeps) {
        EXPECT_EQ(until - std::chrono::floor<seconds>(until), scheduler::k_past_second_boundary);
    }
    for (std::size_t i = 0; i < m_pass_starts.size(); ++i) {
        EXPECT_GE(m_pass_starts[i], WallTime(m_read_seconds[i])) << "pass " << i;
    }
    // The two seconds held up by the slow pass (08:30:01 and 08:30:02) ran
    // at once after it, and the next pass waited for its boundary again.
    EXPECT_EQ(m_pass_starts[3], m_start + seconds(5) + milliseconds(605));
    EXPECT_EQ(m_pass_starts[4], m_start + seconds(5) + milliseconds(605));
    EXPECT_EQ(m_pass_starts[5], m_start + seconds(6) + scheduler::k_past_second_boundary);
    EXPECT_THAT(m_rung, testing::ElementsAre("entry"));
    EXPECT_THAT(m_out, testing::StartsWith("[Scheduler] Arka plan thread'i başlatıldı.\n"));
    EXPECT_THAT(m_out, HasSubstr("[Scheduler] Heartbeat: Day=1, Time=08:30, Schedule Size=1\n"));
}

// The scan only reads the list, so a failure inside it, of whatever kind,
// costs that pass: the bell is announced by the next one and the schedule
// stays usable for reloads.
TEST_F(SchedulerLoop, AScanThatThrowsCostsOnlyThatPass) {
    struct Case {
        const char* name;
        std::function<void()> fault;
        const char* line;
    };
    const auto cases = std::to_array<Case>({
        {"a standard exception", [] { throw std::runtime_error("emit crashed"); },
         "[Scheduler] Zil taraması başarısız: emit crashed\n"},
        {"a value that is no std::exception", [] { throw 42; },
         "[Scheduler] Zil taraması başarısız.\n"},
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_schedule = std::make_shared<scheduler::SharedSchedule>();
        m_sleeps.clear();
        m_rung.clear();
        m_now = m_start + milliseconds(437);
        set_list({bell("entry", 1, 8, 29)});
        int faults = 1;
        m_on_emit = [&] {
            if (faults-- > 0) {
                c.fault();
            }
        };

        const std::string err = run_loop(4);
        EXPECT_EQ(err,
                  std::string(c.line) + "[Scheduler] Program kilidi bozuk, zil thread'i durdu.\n");
        EXPECT_THAT(m_rung, testing::ElementsAre("entry")) << "rung by the pass after the fault";
    }
    // Without the test's own mark, the schedule takes writes after a fault.
    auto schedule = std::make_shared<scheduler::SharedSchedule>();
    scheduler::LoopState state;
    m_on_emit = [] { throw 42; };
    {
        auto lock = schedule->lock();
        lock->entries() = {bell("entry", 1, 8, 30)};
    }
    testing::internal::CaptureStdout();
    EXPECT_ANY_THROW(scheduler::run_scheduler_pass(m_services, *schedule, state,
                                                   utc_reading(m_start + seconds(3))));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(schedule->failed());
    EXPECT_TRUE(schedule->lock());
}

// The payload as the shell writes every emitted event's payload.
std::string emitted_text(const scheduler::BellPayload& payload) {
    return shell::to_json_text(scheduler::to_json(payload));
}

TEST(BellPayload, IsWrittenCompactlyWithItsKeysInOrder) {
    EXPECT_EQ(
        emitted_text({"exit", "public/sounds/vibes.mp3", 80, 30, true}),
        R"({"bell_type":"exit","sound_file":"public/sounds/vibes.mp3","volume":80,"duration":30,"music_broadcast":true})");
    EXPECT_EQ(
        emitted_text({"entry", "C:\\Zil\\\"ş\".mp3", 0, 65535, false}),
        R"({"bell_type":"entry","sound_file":"C:\\Zil\\\"ş\".mp3","volume":0,"duration":65535,"music_broadcast":false})");
    // Bytes that are not UTF-8 do not stop the bell.
    EXPECT_EQ(emitted_text({"entry", "a\xff.mp3", 1, 2, false}),
              "{\"bell_type\":\"entry\",\"sound_file\":\"a\xEF\xBF\xBD.mp3\",\"volume\":1,"
              "\"duration\":2,\"music_broadcast\":false}");
}

TEST(LocalClock, ReadsTheCalendarDateBesideTheTime) {
    // 2026-01-06 is a Tuesday; read at noon UTC it is that date in every
    // time zone from UTC-11 to UTC+11.
    const WallTime noon{seconds((k_date * 86400LL) + (12LL * 3600))};
    const ClockReading reading = scheduler::read_local_clock(noon);
    EXPECT_EQ(reading.date, k_date);
    EXPECT_EQ(reading.weekday, 1);
    EXPECT_EQ(scheduler::read_local_clock(noon + std::chrono::hours(24 * 7)).date, k_date + 7);
}

// Puts a copy of the named zone over /etc/localtime. The copy is a file of
// its own, so the C library sees a new file, as after timedatectl.
bool put_zone(const std::filesystem::path& folder, const std::string& zone) {
    const auto copy = folder / (zone.substr(zone.rfind('/') + 1) + ".zone");
    std::error_code error;
    std::filesystem::copy_file("/usr/share/zoneinfo/" + zone, copy,
                               std::filesystem::copy_options::overwrite_existing, error);
    return !error && mount(copy.c_str(), "/etc/localtime", nullptr, MS_BIND, nullptr) == 0;
}

// Runs in a child process with a mount namespace of its own, so that the
// zones it puts over /etc/localtime are seen by no other process. The PC's
// zone is UTC, then is corrected to Tokyo (UTC+9, no daylight saving) while
// the passes go on; the bell set for 17:00 must ring at 08:00 UTC.
[[noreturn]] void ring_across_a_change_of_zone(const std::filesystem::path& folder) {
    const auto give_up = [](const std::string& why) {
        std::fputs((why + "\n").c_str(), stderr);
        std::_Exit(1);
    };
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        give_up("no mount namespace of its own");
    }
    unsetenv("TZ");  // the PC's own zone, from /etc/localtime
    if (!put_zone(folder, "Etc/UTC")) {
        give_up("cannot put UTC over /etc/localtime");
    }
    scheduler::SharedSchedule schedule;
    {
        auto lock = schedule.lock();
        lock->entries() = {bell("entry", 1, 17, 0)};
    }
    int emits = 0;
    scheduler::LoopServices services;
    services.emit = [&emits](std::string_view,
                             const shell::Json&) -> shell::Result<std::shared_ptr<const Delivery>> {
        ++emits;
        auto delivery = std::make_shared<Delivery>();
        delivery->settle(Delivery::Outcome::taken);
        return std::shared_ptr<const Delivery>(delivery);
    };
    scheduler::LoopState state;
    // 2026-01-06, a Tuesday, 08:00 UTC.
    const WallTime eight{seconds((k_date * 86400LL) + (8LL * 3600))};
    const ClockReading before = scheduler::read_local_clock(eight);
    scheduler::run_scheduler_pass(services, schedule, state, before);
    if (before.hour != 8 || emits != 0) {
        give_up("in UTC: hour " + std::to_string(before.hour) + ", " + std::to_string(emits) +
                " bells");
    }
    if (!put_zone(folder, "Asia/Tokyo")) {
        give_up("cannot put Asia/Tokyo over /etc/localtime");
    }
    const ClockReading after = scheduler::read_local_clock(eight + seconds(1));
    scheduler::run_scheduler_pass(services, schedule, state, after);
    if (after.hour != 17 || emits != 1) {
        give_up("after the change to Tokyo: hour " + std::to_string(after.hour) + ", " +
                std::to_string(emits) + " bells");
    }
    std::_Exit(0);
}

TEST(LocalClock, FollowsAChangeOfThePcsZoneWhileItRuns) {
    // Mount namespaces need the rights of root (CI runs as root).
    const pid_t probe = fork();
    if (probe == 0) {
        std::_Exit(unshare(CLONE_NEWNS) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(probe, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        GTEST_SKIP() << "no rights to make a mount namespace";
    }
    const tz_test::TempDir folder;
    EXPECT_EXIT(ring_across_a_change_of_zone(folder.path()), testing::ExitedWithCode(0), "");
}

}  // namespace
