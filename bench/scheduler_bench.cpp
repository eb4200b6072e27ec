// Costs of the scheduler over a full week: seven days of twenty periods with
// entry, exit and teacher bells (420 entries), the largest timetable the
// program can hold when every kind has one active bell.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "scheduler/loader.hpp"
#include "scheduler/loop.hpp"
#include "scheduler/scheduler.hpp"

namespace {

// A failing statement stops the set-up with SQLite's own text. That text is copied into a
// std::string first, because sqlite3_free releases the buffer and the exception has to outlive it.
void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error != nullptr ? error : "";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

// Pads to the width of the HH:MM texts: 7 becomes "07", 0 becomes "00" and 45 stays "45".
std::string two_digits(int value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

// A bell database with the full week, made once per benchmark run.
const std::string& full_week_database() {
    // The static runs the lambda on the first call only, so the benchmarks below share one file.
    // If the lambda throws, the static stays unset and the next call tries again.
    static const std::string path = [] {
        std::string folder = (std::filesystem::temp_directory_path() / "tz-bench-XXXXXX").string();
        // mkdtemp replaces the X characters in the string's own buffer, so folder must be a
        // writable string, and it holds the real name only after this call.
        if (mkdtemp(folder.data()) == nullptr) {
            throw std::runtime_error("mkdtemp");
        }
        std::string file = folder + "/vadariruzu.vu";
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        exec(db, R"sql(
            PRAGMA journal_mode = WAL;
            CREATE TABLE bell_types (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
            INSERT INTO bell_types VALUES (1,'entry'),(2,'exit'),(3,'teacher'),(4,'ceremony'),(5,'silent');
            CREATE TABLE bells (id INTEGER PRIMARY KEY, type_id INTEGER NOT NULL, readonly INTEGER DEFAULT 0,
                filepath TEXT, volume INTEGER DEFAULT 80, duration INTEGER DEFAULT 15,
                active INTEGER DEFAULT 0, original_filename TEXT);
            INSERT INTO bells (type_id, filepath, active) VALUES
                (1,'public/sounds/entry.mp3',1),(2,'public/sounds/exit.mp3',1),
                (3,'public/sounds/teacher.mp3',1),(4,'public/sounds/anthem.mp3',1);
            CREATE TABLE schedule_times (id INTEGER PRIMARY KEY, day_of_week INTEGER NOT NULL,
                row_number INTEGER NOT NULL, is_active INTEGER DEFAULT 1, entry_time TEXT,
                teacher_time TEXT, exit_time TEXT, music_broadcast INTEGER DEFAULT 0,
                UNIQUE(day_of_week, row_number));
        )sql");
        // One transaction covers the 140 inserts; without it each insert would commit by itself
        // and the set-up would take far longer.
        exec(db, "BEGIN");
        for (int day = 0; day < 7; ++day) {
            for (int row = 1; row <= 20; ++row) {
                // Row 1 starts at minute 420, which is 07:00. Row 20 starts at 420 + 19 * 45 =
                // 1275, which is 21:15, and its exit bell falls at 21:55, so no period crosses
                // midnight.
                const int start =
                    (7 * 60) + ((row - 1) * 45);  // 07:00 onwards, 45 minutes a period
                // Returns the time with its SQL quotes: 418 gives '06:58', since 418 / 60 is 6 and
                // 418 % 60 is 58.
                auto at = [](int minutes) {
                    return "'" + two_digits(minutes / 60 % 24) + ":" + two_digits(minutes % 60) +
                           "'";
                };
                // The teacher bell comes two minutes before the entry and the exit forty minutes
                // after it, so row 1 holds 06:58, 07:00 and 07:40. Three different times in each
                // of 140 rows give the 420 entries.
                exec(db,
                     "INSERT INTO schedule_times (day_of_week, row_number, entry_time, "
                     "teacher_time, exit_time, music_broadcast) VALUES (" +
                         std::to_string(day) + "," + std::to_string(row) + "," + at(start) + "," +
                         at(start - 2) + "," + at(start + 40) + ",1)");
            }
        }
        exec(db, "COMMIT");
        sqlite3_close(db);
        return file;
    }();
    return path;
}

// The loader writes a line per row; the figures are for the work, not the
// terminal, so standard output goes to /dev/null while a benchmark runs.
class QuietStdout {
public:
    QuietStdout() {
        // Text already buffered belongs to the real output, so it is written before descriptor 1
        // changes its target.
        std::fflush(stdout);
        std::FILE* null = std::fopen("/dev/null", "w");
        if (null == nullptr) {
            throw std::runtime_error("/dev/null cannot be opened");
        }
        m_saved = dup(1);
        if (m_saved < 0) {
            std::fclose(null);
            throw std::runtime_error("standard output cannot be kept");
        }
        // After dup2, descriptor 1 refers to /dev/null by itself, so the FILE can be closed at
        // once. m_saved keeps the old target for the destructor.
        dup2(fileno(null), 1);
        std::fclose(null);
    }
    ~QuietStdout() {
        // The flush must come before the restore: lines still in the buffer would otherwise reach
        // the terminal once descriptor 1 points back at it.
        std::fflush(stdout);
        dup2(m_saved, 1);
        close(m_saved);
    }

private:
    int m_saved = -1;
};

void BM_LoadSchedule(benchmark::State& state) {
    // The database is built before the timed loop begins, so its cost stays out of the figures.
    const auto& path = full_week_database();
    const QuietStdout quiet;
    std::size_t entries = 0;
    for ([[maybe_unused]] auto _ : state) {
        auto loaded = scheduler::load_schedule(path);
        if (!loaded) {
            throw std::runtime_error(loaded.error());
        }
        entries = loaded->size();
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_LoadSchedule)->Unit(benchmark::kMillisecond);

void BM_ReloadSchedule(benchmark::State& state) {
    // The scheduler is made once outside the loop; an iteration times the reload alone, and a
    // failed reload ends the run with an exception.
    auto scheduler = scheduler::create_scheduler(full_week_database());
    const QuietStdout quiet;
    for ([[maybe_unused]] auto _ : state) {
        auto answer = scheduler::reload_schedule(scheduler);
        if (!answer) {
            throw std::runtime_error(answer.error());
        }
        benchmark::DoNotOptimize(answer);
    }
    state.counters["entries"] = static_cast<double>(scheduler.schedule->lock()->entries().size());
}
BENCHMARK(BM_ReloadSchedule)->Unit(benchmark::kMillisecond);

// One pass of the scheduler thread over the full week. Arg 0: a second in
// which no bell is due (the common case); arg 1: a bell minute whose bells
// were already announced, so the scan finds them and skips them.
void BM_SchedulerPass(benchmark::State& state) {
    auto scheduler = scheduler::create_scheduler(full_week_database());
    {
        // The timetable has to be loaded before the first pass. This guard covers only the load,
        // and a second one below covers the passes.
        const QuietStdout quiet;
        if (!scheduler::reload_schedule(scheduler)) {
            throw std::runtime_error("reload");
        }
    }
    scheduler::LoopServices services;
    // A single delivery, already settled as taken, answers every emit, so no pass depends on a
    // page that would have to respond.
    auto taken = std::make_shared<shell::Delivery>();
    taken->settle(shell::Delivery::Outcome::taken);
    services.emit = [taken](std::string_view, const shell::Json&)
        -> shell::Result<std::shared_ptr<const shell::Delivery>> { return taken; };
    scheduler::LoopState loop_state;
    // The first reading is 06:13, ahead of the earliest bell at 06:58. The second is 07:00, the
    // entry bell of row 1, so moving the timetable's start means changing this reading too.
    const scheduler::ClockReading now = state.range(0) == 0
                                            ? scheduler::ClockReading{2, 6, 13, 17, 20000}
                                            : scheduler::ClockReading{2, 7, 0, 17, 20000};
    const QuietStdout quiet;
    // This untimed pass does the announcing for arg 1. The timed passes must reuse the same
    // loop_state and now, or they would measure announcements instead of skips.
    scheduler::run_scheduler_pass(services, *scheduler.schedule, loop_state, now);
    for ([[maybe_unused]] auto _ : state) {
        benchmark::DoNotOptimize(
            scheduler::run_scheduler_pass(services, *scheduler.schedule, loop_state, now));
    }
    state.counters["entries"] = static_cast<double>(scheduler.schedule->lock()->entries().size());
}
BENCHMARK(BM_SchedulerPass)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
