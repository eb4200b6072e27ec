/*
 * Checks how a schedule is read from a SQLite file into the list shared through a scheduler, and
 * how the background thread rings from it. The ReloadSchedule tests call reload_schedule directly:
 * a good load replaces the list, a failed one leaves it as it was, and a swap waits for a pass
 * that is still emitting. The StartScheduler tests start the real thread with process_app() as the
 * application. Log lines are part of what is checked, so stdout or stderr is captured around the
 * calls.
 */
#include "scheduler/scheduler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <ctime>
#include <fstream>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>

#include "fake_app.hpp"
#include "schedule_db.hpp"
#include "scheduler/loop.hpp"

namespace {

using testing::HasSubstr;
using tz_test::ScheduleDb;

class ReloadSchedule : public testing::Test {
protected:
    // Creating the scheduler loads nothing; the tests call reload() for that. The single period
    // has a start and an end, so one row gives two bell times, 08:30 and 09:10, which is the 2
    // that the tests expect.
    ReloadSchedule()
        : m_db((m_folder.path() / "vadariruzu.vu")),
          m_scheduler(scheduler::create_scheduler(m_db.file().string())) {
        m_db.add_bell("entry", "public/sounds/entry.mp3");
        m_db.add_bell("exit", "public/sounds/exit.mp3");
        m_db.add_period(0, 1, "08:30", "09:10", nullptr);
    }

    // Ends the capture before returning, because Google Test allows one stdout capture at a time
    // and a failing assertion in the caller would otherwise leave it open.
    shell::Result<std::string> reload(std::string* out = nullptr) {
        testing::internal::CaptureStdout();
        auto answer = scheduler::reload_schedule(m_scheduler);
        const std::string captured = testing::internal::GetCapturedStdout();
        if (out != nullptr) {
            *out = captured;
        }
        return answer;
    }

    // Also gives 0 when the lock is refused, so a 0 proves an empty list only where the reload
    // before it succeeded.
    std::size_t list_size() {
        auto lock = m_scheduler.schedule->lock();
        return lock ? lock->entries().size() : 0;
    }

    // Members are built in this order and destroyed in reverse: the folder must exist before the
    // database file in it, and the file's path before the scheduler.
    tz_test::TempDir m_folder;
    ScheduleDb m_db;
    scheduler::Scheduler m_scheduler;
};

TEST_F(ReloadSchedule, SwapsInTheLoadedListAndAnswersItsSize) {
    std::string out;
    auto answer = reload(&out);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "2 zil zamanı yüklendi.");
    EXPECT_EQ(list_size(), 2U);
    EXPECT_THAT(out, testing::StartsWith("[Scheduler] Program yenileniyor...\n"));
    EXPECT_THAT(out, testing::EndsWith("[Scheduler] Program yenilendi: 2 zil zamanı.\n"));

    // Copies of the scheduler share the one list.
    const scheduler::Scheduler copy = m_scheduler;
    m_db.exec("UPDATE schedule_times SET is_active = 0");
    ASSERT_EQ(scheduler::reload_schedule(copy).value_or(""), "0 zil zamanı yüklendi.");
    EXPECT_EQ(list_size(), 0U);
}

TEST_F(ReloadSchedule, AFailedLoadKeepsTheBellsInForce) {
    ASSERT_TRUE(reload());

    // With foreign keys enforced, SQLite could refuse to drop a table that other rows still refer
    // to.
    m_db.exec("PRAGMA foreign_keys = OFF; DROP TABLE bell_types;");
    auto answer = reload();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "SQL hazırlama hatası: no such table: bell_types");
    EXPECT_EQ(list_size(), 2U);
}

TEST_F(ReloadSchedule, ADamagedFileIsAnErrorAndNotAnEmptyTimetable) {
    ASSERT_TRUE(reload());

    // The write-ahead log and its index go too, or SQLite might take pages from them. The file is
    // filled with 'x' rather than left empty, since SQLite accepts a file of zero bytes as an
    // empty database.
    std::filesystem::remove(m_db.file().string() + "-wal");
    std::filesystem::remove(m_db.file().string() + "-shm");
    std::ofstream(m_db.file(), std::ios::trunc) << std::string(4096, 'x');
    auto answer = reload();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "SQL hazırlama hatası: file is not a database");
    EXPECT_EQ(list_size(), 2U);
}

TEST_F(ReloadSchedule, AMarkedScheduleIsNotReplaced) {
    ASSERT_TRUE(reload());
    try {
        // The lock is released by the unwinding exception, and that is what marks it as poisoned.
        [[maybe_unused]] auto lock = m_scheduler.schedule->lock();
        throw std::runtime_error("fault while holding the schedule");
    } catch (const std::runtime_error&) {  // NOLINT(bugprone-empty-catch)
        // The exception was the fault to make; the mark it left is the point.
    }
    auto answer = reload();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Mutex kilitleme hatası: poisoned lock: another task failed inside");
}

TEST_F(ReloadSchedule, WaitsForARunningScanBeforeSwapping) {
    ASSERT_TRUE(reload());
    std::latch emitting(1);
    std::promise<void> release;
    scheduler::LoopServices services;
    // Day 0 at 08:30 matches the fixture's period, so the pass calls this once and stops in it. A
    // second call would throw, because get_future works once per promise.
    services.emit =
        [&](std::string_view,
            const shell::Json&) -> shell::Result<std::shared_ptr<const shell::Delivery>> {
        emitting.count_down();
        release.get_future().wait();
        return std::make_shared<shell::Delivery>();
    };
    scheduler::LoopState state;
    // The reload() helper can't be used here, as it would open a second capture.
    testing::internal::CaptureStdout();
    std::thread scan([&] {
        scheduler::run_scheduler_pass(services, *m_scheduler.schedule, state, {0, 8, 30, 0});
    });
    // The reload may start only once the pass is known to be inside emit; otherwise it could win
    // the lock and finish first.
    emitting.wait();

    m_db.exec("DELETE FROM schedule_times");
    auto reloading =
        std::async(std::launch::async, [&] { return scheduler::reload_schedule(m_scheduler); });
    EXPECT_EQ(reloading.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // Must come before the join, since the scan thread waits for it.
    release.set_value();
    scan.join();
    EXPECT_EQ(reloading.get().value_or(""), "0 zil zamanı yüklendi.");
    testing::internal::GetCapturedStdout();
}

// The thread started here runs until the test program ends, so the
// application handle it emits through is never destroyed.
tz_test::FakeApp& process_app() {
    static auto* app = new tz_test::FakeApp;
    return *app;
}

TEST(StartScheduler, RingsABellOfTheRunningMinuteInTheFirstPass) {
    const tz_test::TempDir folder;
    const ScheduleDb db(folder.path() / "vadariruzu.vu");
    db.add_bell("entry", "public/sounds/entry.mp3");

    // Stay clear of the end of a minute, so that the bell's minute is still
    // running when the first pass comes.
    std::tm local{};
    std::time_t now = std::time(nullptr);
    localtime_r(&now, &local);
    // At second 57 this sleeps 4 s and wakes at about second 1 of the next minute, so the time has
    // to be read again.
    if (local.tm_sec >= 56) {
        std::this_thread::sleep_for(std::chrono::seconds(61 - local.tm_sec));
        now = std::time(nullptr);
        localtime_r(&now, &local);
    }
    std::array<char, 6> time_text{};
    std::strftime(time_text.data(), time_text.size(), "%H:%M", &local);
    // tm_wday counts from Sunday as 0, the table from Monday: Monday 1 becomes 0 and Sunday 0
    // becomes 6. Without an end time the period gives one bell.
    db.add_period((local.tm_wday + 6) % 7, 1, time_text.data(), nullptr, nullptr);

    auto scheduler = scheduler::create_scheduler(db.file().string());
    testing::internal::CaptureStdout();
    auto started = scheduler::start_scheduler(process_app(), scheduler);
    ASSERT_TRUE(started) << started.error();
    // The result is kept and asserted later, so that the capture is closed first.
    const bool rang = process_app().wait_for_emits(1, std::chrono::seconds(3));
    const std::string out = testing::internal::GetCapturedStdout();

    ASSERT_TRUE(rang);
    auto emitted = process_app().emitted();
    EXPECT_EQ(emitted[0].event, "trigger-bell");
    EXPECT_EQ(emitted[0].payload["sound_file"], "public/sounds/entry.mp3");
    EXPECT_THAT(out, HasSubstr("[Scheduler] 1 adet zil zamanı yüklendi.\n"));
    EXPECT_THAT(out, HasSubstr("[Scheduler] Arka plan thread'i başlatıldı.\n"));
    EXPECT_EQ(scheduler.schedule->lock()->entries().size(), 1U);
}

TEST(StartScheduler, AFailedFirstLoadIsLoggedAndLeavesTheListEmpty) {
    const tz_test::TempDir folder;
    // SQLite creates a missing file but not a missing folder, so opening fails. Starting still
    // succeeds, and the error goes to stderr only.
    auto scheduler = scheduler::create_scheduler((folder.path() / "none" / "db.vu").string());
    testing::internal::CaptureStderr();
    auto started = scheduler::start_scheduler(process_app(), scheduler);
    const std::string err = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(started);
    EXPECT_EQ(err,
              "[Scheduler] Başlangıç yüklemesi başarısız: DB bağlantı hatası: unable to open "
              "database file\n");
    EXPECT_TRUE(scheduler.schedule->lock()->entries().empty());
}

}  // namespace
