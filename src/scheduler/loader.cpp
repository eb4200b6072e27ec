#include "scheduler/loader.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/console.hpp"

namespace scheduler {
namespace {

// The active periods of the week, each paired with the active sounds of the
// bell types that have a time set in it.
constexpr const char* k_schedule_query = R"sql(
SELECT st.day_of_week, st.entry_time, st.exit_time, st.teacher_time,
       bt.name AS bell_type, b.filepath, b.volume, b.duration, st.music_broadcast,
       st.row_number
FROM schedule_times st
CROSS JOIN bell_types bt
JOIN bells b ON b.type_id = bt.id AND b.active = 1
WHERE st.is_active = 1
  AND bt.name IN ('entry', 'exit', 'teacher')
  AND (
    (bt.name = 'entry' AND st.entry_time IS NOT NULL AND st.entry_time != '') OR
    (bt.name = 'exit' AND st.exit_time IS NOT NULL AND st.exit_time != '') OR
    (bt.name = 'teacher' AND st.teacher_time IS NOT NULL AND st.teacher_time != '')
  )
)sql";

class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { sqlite3_close(m_db); }

    sqlite3** out() { return &m_db; }
    [[nodiscard]] sqlite3* get() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

class Statement {
public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(m_statement); }

    sqlite3_stmt** out() { return &m_statement; }
    [[nodiscard]] sqlite3_stmt* get() const { return m_statement; }

private:
    sqlite3_stmt* m_statement = nullptr;
};

std::string error_message(sqlite3* db) {
    const char* message = db != nullptr ? sqlite3_errmsg(db) : nullptr;
    return message != nullptr ? message : "out of memory";
}

enum class TableCheck { present, absent };

// Whether the table exists. Only a check that runs and counts no table means
// "absent": a check that fails (a busy or damaged file) is an error, so that
// a reload keeps the bells in force instead of emptying the timetable.
shell::Result<TableCheck> check_table(sqlite3* db, const char* sql) {
    Statement statement;
    if (sqlite3_prepare_v2(db, sql, -1, statement.out(), nullptr) != SQLITE_OK) {
        return shell::fail("SQL hazırlama hatası: " + error_message(db));
    }
    if (sqlite3_step(statement.get()) != SQLITE_ROW) {
        return shell::fail("Satır okuma hatası: " + error_message(db));
    }
    return sqlite3_column_int64(statement.get(), 0) > 0 ? TableCheck::present : TableCheck::absent;
}

const char* storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "Integer";
        case SQLITE_FLOAT:
            return "Real";
        case SQLITE_TEXT:
            return "Text";
        case SQLITE_BLOB:
            return "Blob";
        default:
            return "Null";
    }
}

std::string column_name(sqlite3_stmt* statement, int index) {
    const char* name = sqlite3_column_name(statement, index);
    return name != nullptr ? name : std::to_string(index);
}

shell::Result<std::int32_t> read_int32(sqlite3_stmt* statement, int index) {
    const int type = sqlite3_column_type(statement, index);
    if (type != SQLITE_INTEGER) {
        return shell::fail("Invalid column type " + std::string(storage_class_name(type)) +
                           " at index: " + std::to_string(index) +
                           ", name: " + column_name(statement, index));
    }
    const sqlite3_int64 value = sqlite3_column_int64(statement, index);
    if (value < INT32_MIN || value > INT32_MAX) {
        return shell::fail("Integer " + std::to_string(value) + " out of range at index " +
                           std::to_string(index));
    }
    return static_cast<std::int32_t>(value);
}

std::string column_text(sqlite3_stmt* statement, int index) {
    const auto* bytes = sqlite3_column_text(statement, index);
    const int size = sqlite3_column_bytes(statement, index);
    return bytes != nullptr
               ? std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size))
               : std::string();
}

shell::Result<std::string> read_text(sqlite3_stmt* statement, int index) {
    const int type = sqlite3_column_type(statement, index);
    if (type != SQLITE_TEXT) {
        return shell::fail("Invalid column type " + std::string(storage_class_name(type)) +
                           " at index: " + std::to_string(index) +
                           ", name: " + column_name(statement, index));
    }
    return column_text(statement, index);
}

shell::Result<std::optional<std::string>> read_optional_text(sqlite3_stmt* statement, int index) {
    if (sqlite3_column_type(statement, index) == SQLITE_NULL) {
        return std::optional<std::string>();
    }
    return std::optional<std::string>(TRY(read_text(statement, index)));
}

// A column as text whatever its storage class, for a log line.
std::string raw_text(sqlite3_stmt* statement, int index) {
    return sqlite3_column_type(statement, index) == SQLITE_NULL ? std::string("NULL")
                                                                : column_text(statement, index);
}

std::string describe_time(const std::optional<std::string>& time) {
    return time ? "Some(\"" + *time + "\")" : std::string("None");
}

// One piece of a time text as an unsigned 8-bit number: digits with at most
// one leading "+", no blanks, at most 255.
std::optional<std::uint8_t> parse_u8(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+') {
        piece.remove_prefix(1);
    }
    if (piece.empty()) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : piece) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 255) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint8_t>(value);
}

struct ClockTime {
    std::uint8_t hour;
    std::uint8_t minute;
};

// "HH:MM" (also "8:5" or "+8:30") as an hour 0-23 and a minute 0-59.
std::optional<ClockTime> parse_time(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    auto hour = parse_u8(text.substr(0, colon));
    auto minute = parse_u8(text.substr(colon + 1));
    if (!hour || !minute || *hour > 23 || *minute > 59) {
        return std::nullopt;
    }
    return ClockTime{*hour, *minute};
}

struct Row {
    std::int32_t day_of_week = 0;
    std::optional<std::string> entry_time;
    std::optional<std::string> exit_time;
    std::optional<std::string> teacher_time;
    std::string bell_type;
    std::string filepath;
    std::int32_t volume = 0;
    std::int32_t duration = 0;
    std::int32_t music_broadcast = 0;
};

shell::Result<Row> read_row(sqlite3_stmt* statement) {
    Row row;
    row.day_of_week = TRY(read_int32(statement, 0));
    row.entry_time = TRY(read_optional_text(statement, 1));
    row.exit_time = TRY(read_optional_text(statement, 2));
    row.teacher_time = TRY(read_optional_text(statement, 3));
    row.bell_type = TRY(read_text(statement, 4));
    row.filepath = TRY(read_text(statement, 5));
    row.volume = TRY(read_int32(statement, 6));
    row.duration = TRY(read_int32(statement, 7));
    row.music_broadcast = TRY(read_int32(statement, 8));
    return row;
}

const std::optional<std::string>* chosen_time(const Row& row) {
    if (row.bell_type == "entry") {
        return &row.entry_time;
    }
    if (row.bell_type == "exit") {
        return &row.exit_time;
    }
    if (row.bell_type == "teacher") {
        return &row.teacher_time;
    }
    return nullptr;
}

std::optional<ScheduleEntry> to_entry(Row& row) {
    const auto* time_text = chosen_time(row);
    if (time_text == nullptr || !time_text->has_value()) {
        return std::nullopt;
    }
    auto time = parse_time(**time_text);
    if (!time) {
        return std::nullopt;
    }
    ScheduleEntry entry;
    entry.bell_type = std::move(row.bell_type);
    entry.sound_file = std::move(row.filepath);
    entry.duration = static_cast<std::uint16_t>(row.duration < 0 ? 0 : row.duration);
    entry.music_broadcast = row.music_broadcast == 1;
    entry.day = static_cast<std::uint8_t>(row.day_of_week);
    entry.hour = time->hour;
    entry.minute = time->minute;
    entry.volume = static_cast<std::uint8_t>(std::clamp(row.volume, 0, 100));
    return entry;
}

}  // namespace

shell::Result<std::vector<ScheduleEntry>> load_schedule(const std::string& db_path) {
    Connection db;
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(db_path.c_str(), db.out(), flags, nullptr) != SQLITE_OK) {
        return shell::fail("DB bağlantı hatası: " + error_message(db.get()));
    }
    // The web application may be writing; wait for it rather than fail.
    sqlite3_busy_timeout(db.get(), 10000);

    struct RequiredTable {
        const char* check;
        const char* absent_line;
    };
    static constexpr auto k_required_tables = std::to_array<RequiredTable>({
        {"SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='schedule_times'",
         "[Scheduler] schedule_times tablosu henüz oluşturulmamış, boş program yüklendi."},
        {"SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='bells'",
         "[Scheduler] bells tablosu henüz oluşturulmamış, boş program yüklendi."},
    });
    for (const auto& table : k_required_tables) {
        if (TRY(check_table(db.get(), table.check)) == TableCheck::absent) {
            platform::log_line(table.absent_line);
            return std::vector<ScheduleEntry>{};
        }
    }

    Statement statement;
    if (sqlite3_prepare_v2(db.get(), k_schedule_query, -1, statement.out(), nullptr) != SQLITE_OK) {
        return shell::fail("SQL hazırlama hatası: " + error_message(db.get()));
    }
    platform::log_line("[Scheduler] Sorgu çalıştırılıyor...");

    std::vector<ScheduleEntry> entries;
    while (true) {
        const int step = sqlite3_step(statement.get());
        if (step == SQLITE_DONE) {
            break;
        }
        if (step != SQLITE_ROW) {
            return shell::fail("Satır okuma hatası: " + error_message(db.get()));
        }
        auto row = read_row(statement.get());
        if (!row) {
            // One row that cannot be read must not silence the whole week:
            // it is skipped like a bad time text, with a line that says
            // which period to look at.
            platform::log_error(
                "[Scheduler] Okunamayan satır atlandı: Gün=" + raw_text(statement.get(), 0) +
                ", Satır=" + raw_text(statement.get(), 9) + ": " + row.error());
            continue;
        }
        platform::log_line("[Scheduler] Yüklenen satır: Day=" + std::to_string(row->day_of_week) +
                           ", Type=" + row->bell_type +
                           ", Entry=" + describe_time(row->entry_time) +
                           ", Exit=" + describe_time(row->exit_time) +
                           ", Teacher=" + describe_time(row->teacher_time));
        if (auto entry = to_entry(*row)) {
            entries.push_back(std::move(*entry));
        }
    }
    platform::log_line("[Scheduler] " + std::to_string(entries.size()) +
                       " adet zil zamanı yüklendi.");
    return entries;
}

}  // namespace scheduler
