// The loader reads the lesson times as the page stored them: any text. The
// input holds up to three time texts, one a line (entry, exit, teacher),
// stored in one active period of a real SQLite timetable; the loader must
// keep only clock times that exist and must keep every plain "H:MM" one.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "scheduler/loader.hpp"

namespace {

// One in-memory database shared by the fuzzer's connection and the
// loader's own, so that no input touches the disk.
constexpr const char* k_database = "file:tz-fuzz-timetable?mode=memory&cache=shared";

sqlite3* keeper = nullptr;
sqlite3_stmt* insert_period = nullptr;

void exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(keeper, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        tz_fuzz::broken(error != nullptr ? error : "sqlite3_exec failed");
    }
}

void create_timetable() {
    constexpr int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI;
    if (sqlite3_open_v2(k_database, &keeper, flags, nullptr) != SQLITE_OK) {
        tz_fuzz::broken("cannot open the in-memory timetable");
    }
    exec(R"sql(
        CREATE TABLE bell_types (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
        INSERT INTO bell_types (id, name) VALUES (1, 'entry'), (2, 'exit'), (3, 'teacher');
        CREATE TABLE bells (
            id INTEGER PRIMARY KEY, type_id INTEGER NOT NULL, readonly INTEGER DEFAULT 0,
            filepath TEXT, volume INTEGER DEFAULT 80, duration INTEGER DEFAULT 15,
            active INTEGER DEFAULT 0, original_filename TEXT);
        INSERT INTO bells (type_id, filepath, active) VALUES
            (1, 'sounds/entry.mp3', 1), (2, 'sounds/exit.mp3', 1), (3, 'sounds/teacher.mp3', 1);
        CREATE TABLE schedule_times (
            id INTEGER PRIMARY KEY, day_of_week INTEGER NOT NULL, row_number INTEGER NOT NULL,
            is_active INTEGER DEFAULT 1, entry_time TEXT, teacher_time TEXT, exit_time TEXT,
            music_broadcast INTEGER DEFAULT 0);
    )sql");
    if (sqlite3_prepare_v2(keeper,
                           "INSERT INTO schedule_times (day_of_week, row_number, entry_time, "
                           "exit_time, teacher_time) VALUES (3, 1, ?1, ?2, ?3)",
                           -1, &insert_period, nullptr) != SQLITE_OK) {
        tz_fuzz::broken(sqlite3_errmsg(keeper));
    }
}

// The clock time of a plain "H:MM" or "HH:MM" text, the form the page's time
// field writes; nothing for any other text.
std::optional<std::pair<int, int>> plain_clock_time(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || text.size() - colon != 3) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i != colon && (text[i] < '0' || text[i] > '9')) {
            return std::nullopt;
        }
    }
    const int hour = std::stoi(std::string(text.substr(0, colon)));
    const int minute = std::stoi(std::string(text.substr(colon + 1)));
    if (hour > 23 || minute > 59) {
        return std::nullopt;
    }
    return std::pair{hour, minute};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // The loader logs every row it reads; the fuzzer's own report goes to
    // the error stream and stays readable.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        tz_fuzz::broken("cannot silence the log");
    }
    create_timetable();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> texts;
    std::size_t start = 0;
    while (texts.size() < 3 && start <= input.size()) {
        const auto end = std::min(input.find('\n', start), input.size());
        texts.push_back(input.substr(start, end - start));
        start = end + 1;
    }

    exec("DELETE FROM schedule_times");
    sqlite3_reset(insert_period);
    for (int i = 0; i < 3; ++i) {
        if (static_cast<std::size_t>(i) < texts.size()) {
            const auto text = texts[static_cast<std::size_t>(i)];
            sqlite3_bind_text(insert_period, i + 1, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(insert_period, i + 1);
        }
    }
    if (sqlite3_step(insert_period) != SQLITE_DONE) {
        tz_fuzz::broken(sqlite3_errmsg(keeper));
    }

    const auto loaded = scheduler::load_schedule(k_database);
    tz_fuzz::require(loaded.has_value(), "a readable timetable failed to load");

    constexpr std::string_view kinds[] = {"entry", "exit", "teacher"};
    for (const auto& entry : *loaded) {
        tz_fuzz::require(entry.hour <= 23 && entry.minute <= 59,
                         "a bell at a time that does not exist");
        tz_fuzz::require(entry.day == 3, "a bell on another day than its period's");
        tz_fuzz::require(
            entry.bell_type == "entry" || entry.bell_type == "exit" || entry.bell_type == "teacher",
            "a bell of an unknown kind");
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto expected = plain_clock_time(texts[i]);
        if (!expected) {
            continue;
        }
        bool found = false;
        for (const auto& entry : *loaded) {
            found = found || (entry.bell_type == kinds[i] && entry.hour == expected->first &&
                              entry.minute == expected->second);
        }
        tz_fuzz::require(found, "a plain clock time was not loaded as written");
    }
    return 0;
}
