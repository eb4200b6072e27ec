#include "schedule_db.hpp"

#include <sqlite3.h>

#include <stdexcept>

namespace tz_test {
namespace {

std::string quoted(const char* text) {
    if (text == nullptr) {
        return "NULL";
    }
    std::string out = "'";
    for (const char* c = text; *c != '\0'; ++c) {
        out += *c;
        if (*c == '\'') {
            out += '\'';
        }
    }
    return out + "'";
}

}  // namespace

ScheduleDb::ScheduleDb(std::filesystem::path file, Tables tables) : m_file(std::move(file)) {
    if (tables == Tables::none) {
        exec("PRAGMA user_version = 0");
        return;
    }
    exec(R"sql(
        PRAGMA journal_mode = WAL;
        CREATE TABLE IF NOT EXISTS bell_types (
            id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE);
        INSERT OR IGNORE INTO bell_types (id, name) VALUES
            (1, 'entry'), (2, 'exit'), (3, 'teacher'), (4, 'ceremony'), (5, 'silent');
        CREATE TABLE IF NOT EXISTS bells (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            type_id INTEGER NOT NULL REFERENCES bell_types(id),
            readonly INTEGER DEFAULT 0, filepath TEXT, volume INTEGER DEFAULT 80,
            duration INTEGER DEFAULT 15, active INTEGER DEFAULT 0, original_filename TEXT);
        CREATE TABLE IF NOT EXISTS schedule_times (
            id INTEGER PRIMARY KEY AUTOINCREMENT, day_of_week INTEGER NOT NULL,
            row_number INTEGER NOT NULL, is_active INTEGER DEFAULT 1,
            entry_time TEXT, teacher_time TEXT, exit_time TEXT,
            music_broadcast INTEGER DEFAULT 0, UNIQUE(day_of_week, row_number));
    )sql");
}

void ScheduleDb::exec(const std::string& sql) const {
    sqlite3* db = nullptr;
    if (sqlite3_open(m_file.c_str(), &db) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error(message);
    }
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        throw std::runtime_error(message + " in: " + sql);
    }
}

void ScheduleDb::add_bell(const std::string& kind, const char* filepath, int volume, int duration,
                          int active) const {
    exec(
        "INSERT INTO bells (type_id, filepath, volume, duration, active) "
        "SELECT id, " +
        quoted(filepath) + ", " + std::to_string(volume) + ", " + std::to_string(duration) + ", " +
        std::to_string(active) + " FROM bell_types WHERE name = " + quoted(kind.c_str()));
}

void ScheduleDb::add_period(int day, int row, const char* entry, const char* exit,
                            const char* teacher, int music_broadcast, int is_active) const {
    exec(
        "INSERT INTO schedule_times (day_of_week, row_number, is_active, entry_time, "
        "teacher_time, exit_time, music_broadcast) VALUES (" +
        std::to_string(day) + ", " + std::to_string(row) + ", " + std::to_string(is_active) + ", " +
        quoted(entry) + ", " + quoted(teacher) + ", " + quoted(exit) + ", " +
        std::to_string(music_broadcast) + ")");
}

}  // namespace tz_test
