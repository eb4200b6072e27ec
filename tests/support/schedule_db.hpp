#pragma once

#include <filesystem>
#include <string>

namespace tz_test {

// A bell database file laid out as the web application writes it, for the
// tests of the native schedule reader. Statements are run as given; a
// failing statement throws with SQLite's message.
class ScheduleDb {
public:
    enum class Tables { none, timetable };

    // Creates (or opens) the file. With Tables::timetable it holds the
    // tables bell_types (seeded with the five kinds, ids 1-5 for "entry",
    // "exit", "teacher", "ceremony", "silent"), bells and schedule_times.
    explicit ScheduleDb(std::filesystem::path file, Tables tables = Tables::timetable);

    void exec(const std::string& sql) const;

    // One bell of the kind, active unless said otherwise. A null filepath
    // is written as SQL NULL.
    void add_bell(const std::string& kind, const char* filepath, int volume = 80, int duration = 15,
                  int active = 1) const;

    // One period; nullptr times are SQL NULL.
    void add_period(int day, int row, const char* entry, const char* exit, const char* teacher,
                    int music_broadcast = 0, int is_active = 1) const;

    [[nodiscard]] const std::filesystem::path& file() const { return m_file; }

private:
    std::filesystem::path m_file;
};

}  // namespace tz_test
