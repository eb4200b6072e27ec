#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fake_app.hpp"
#include "schedule_db.hpp"
#include "scheduler/loader.hpp"

namespace {

using scheduler::ScheduleEntry;
using testing::HasSubstr;
using tz_test::ScheduleDb;

class LoadSchedule : public testing::Test {
protected:
    [[nodiscard]] std::string path() const { return (m_folder.path() / "vadariruzu.vu").string(); }

    tz_test::TempDir m_folder;
};

ScheduleEntry entry(std::string type, std::string sound, std::uint16_t duration, bool music,
                    std::uint8_t day, std::uint8_t hour, std::uint8_t minute, std::uint8_t volume) {
    return ScheduleEntry{std::move(type), std::move(sound), duration, music, day, hour, minute,
                         volume};
}

struct TimeCase {
    const char* text;
    std::optional<std::pair<int, int>> loaded;  // nullopt: the row is skipped
};

class LoadScheduleTimeText : public LoadSchedule, public testing::WithParamInterface<TimeCase> {};

TEST_P(LoadScheduleTimeText, ReadsOrSkipsTheEntryTime) {
    const ScheduleDb db(path());
    db.add_bell("entry", "public/sounds/entry.mp3");
    db.add_period(2, 1, GetParam().text, nullptr, nullptr);

    testing::internal::CaptureStdout();
    auto loaded = scheduler::load_schedule(path());
    const std::string out = testing::internal::GetCapturedStdout();

    ASSERT_TRUE(loaded) << loaded.error();
    // The row is always reported, whether or not its time can be read.
    EXPECT_THAT(out, HasSubstr("[Scheduler] Yüklenen satır: Day=2, Type=entry, Entry=Some(\"" +
                               std::string(GetParam().text) + "\"), Exit=None, Teacher=None\n"));
    if (GetParam().loaded) {
        ASSERT_EQ(loaded->size(), 1U);
        EXPECT_EQ((*loaded)[0].hour, GetParam().loaded->first);
        EXPECT_EQ((*loaded)[0].minute, GetParam().loaded->second);
        EXPECT_THAT(out, HasSubstr("[Scheduler] 1 adet zil zamanı yüklendi.\n"));
    } else {
        EXPECT_TRUE(loaded->empty());
        EXPECT_THAT(out, HasSubstr("[Scheduler] 0 adet zil zamanı yüklendi.\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    , LoadScheduleTimeText,
    testing::Values(TimeCase{"08:30", std::pair{8, 30}}, TimeCase{"8:5", std::pair{8, 5}},
                    TimeCase{"+8:30", std::pair{8, 30}}, TimeCase{"00:00", std::pair{0, 0}},
                    TimeCase{"23:59", std::pair{23, 59}}, TimeCase{"08:+05", std::pair{8, 5}},
                    TimeCase{"08:30:00", std::nullopt}, TimeCase{"0830", std::nullopt},
                    TimeCase{" 08:30", std::nullopt}, TimeCase{"08:", std::nullopt},
                    TimeCase{"24:00", std::nullopt}, TimeCase{"08:60", std::nullopt},
                    TimeCase{"-1:30", std::nullopt}, TimeCase{"256:00", std::nullopt},
                    TimeCase{"+:30", std::nullopt}, TimeCase{"++8:30", std::nullopt}));

struct ConversionCase {
    int volume, duration, music;
    std::uint8_t loaded_volume;
    std::uint16_t loaded_duration;
    bool loaded_music;
};

class LoadScheduleConversion : public LoadSchedule,
                               public testing::WithParamInterface<ConversionCase> {};

TEST_P(LoadScheduleConversion, ClampsVolumeAndDurationAndReadsTheMusicFlag) {
    const auto& c = GetParam();
    const ScheduleDb db(path());
    db.add_bell("exit", "sounds/x.mp3", c.volume, c.duration);
    db.add_period(0, 1, nullptr, "09:10", nullptr, c.music);

    testing::internal::CaptureStdout();
    auto loaded = scheduler::load_schedule(path());
    testing::internal::GetCapturedStdout();

    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_EQ(loaded->size(), 1U);
    EXPECT_EQ((*loaded)[0], entry("exit", "sounds/x.mp3", c.loaded_duration, c.loaded_music, 0, 9,
                                  10, c.loaded_volume));
}

INSTANTIATE_TEST_SUITE_P(, LoadScheduleConversion,
                         testing::Values(ConversionCase{80, 15, 1, 80, 15, true},
                                         ConversionCase{150, 15, 0, 100, 15, false},
                                         ConversionCase{-5, 15, 0, 0, 15, false},
                                         ConversionCase{80, -3, 0, 80, 0, false},
                                         ConversionCase{80, 70000, 0, 80, 70000 - 65536, false},
                                         ConversionCase{80, 15, 2, 80, 15, false}));

TEST_F(LoadSchedule, PairsEachSetTimeWithItsKindsActiveBell) {
    const ScheduleDb db(path());
    db.add_bell("entry", "public/sounds/entry.mp3", 70, 10);
    db.add_bell("exit", "public/sounds/exit.mp3", 90, 30);
    db.add_bell("exit", "public/sounds/old-exit.mp3", 90, 30, /*active=*/0);
    db.add_bell("teacher", "public/sounds/teacher.mp3", 60, 5);
    db.add_bell("ceremony", "public/sounds/anthem.mp3");
    db.add_period(0, 1, "08:30", "09:10", "", 1);    // an empty teacher time rings nothing
    db.add_period(0, 2, "09:20", "10:00", "09:15");  // a stored teacher time always rings
    db.add_period(1, 1, "08:30", "09:10", "08:25", 0, /*is_active=*/0);

    testing::internal::CaptureStdout();
    auto loaded = scheduler::load_schedule(path());
    const std::string out = testing::internal::GetCapturedStdout();

    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_THAT(*loaded,
                testing::UnorderedElementsAre(
                    entry("entry", "public/sounds/entry.mp3", 10, true, 0, 8, 30, 70),
                    entry("exit", "public/sounds/exit.mp3", 30, true, 0, 9, 10, 90),
                    entry("entry", "public/sounds/entry.mp3", 10, false, 0, 9, 20, 70),
                    entry("exit", "public/sounds/exit.mp3", 30, false, 0, 10, 0, 90),
                    entry("teacher", "public/sounds/teacher.mp3", 5, false, 0, 9, 15, 60)));
    EXPECT_THAT(out, HasSubstr("[Scheduler] Sorgu çalıştırılıyor...\n"));
    EXPECT_THAT(out, HasSubstr("Entry=Some(\"08:30\"), Exit=Some(\"09:10\"), Teacher=Some(\"\")"));
    EXPECT_THAT(out, HasSubstr("[Scheduler] 5 adet zil zamanı yüklendi.\n"));
}

TEST_F(LoadSchedule, AKindWithTwoActiveBellsGivesTwoEntriesPerTime) {
    const ScheduleDb db(path());
    db.add_bell("entry", "first.mp3");
    db.add_bell("entry", "second.mp3");
    db.add_period(3, 1, "08:30", nullptr, nullptr);

    testing::internal::CaptureStdout();
    auto loaded = scheduler::load_schedule(path());
    testing::internal::GetCapturedStdout();

    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_EQ(loaded->size(), 2U);
    EXPECT_EQ((*loaded)[0].sound_file, "first.mp3");
    EXPECT_EQ((*loaded)[1].sound_file, "second.mp3");
}

TEST_F(LoadSchedule, AMissingFileIsCreatedEmptyAndLoadsNothing) {
    testing::internal::CaptureStdout();
    auto loaded = scheduler::load_schedule(path());
    const std::string out = testing::internal::GetCapturedStdout();

    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_TRUE(loaded->empty());
    EXPECT_TRUE(std::filesystem::exists(path()));
    EXPECT_EQ(out,
              "[Scheduler] schedule_times tablosu henüz oluşturulmamış, boş program yüklendi.\n");
}

TEST_F(LoadSchedule, WithoutTheBellsTableLoadsNothing) {
    const ScheduleDb db(path(), ScheduleDb::Tables::none);
    db.exec("CREATE TABLE schedule_times (id INTEGER PRIMARY KEY, day_of_week INTEGER)");

    testing::internal::CaptureStdout();
    auto loaded = scheduler::load_schedule(path());
    const std::string out = testing::internal::GetCapturedStdout();

    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_TRUE(loaded->empty());
    EXPECT_EQ(out, "[Scheduler] bells tablosu henüz oluşturulmamış, boş program yüklendi.\n");
}

TEST_F(LoadSchedule, WithoutBellTypesThePreparationFails) {
    const ScheduleDb db(path());
    db.add_bell("entry", "a.mp3");
    db.add_period(0, 1, "08:30", nullptr, nullptr);
    db.exec("PRAGMA foreign_keys = OFF; DROP TABLE bell_types;");

    testing::internal::CaptureStdout();
    auto loaded = scheduler::load_schedule(path());
    testing::internal::GetCapturedStdout();

    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "SQL hazırlama hatası: no such table: bell_types");
}

struct BrokenRowCase {
    const char* name;
    const char* sql;  // run after two good periods and one good bell
    std::size_t loaded;
    std::vector<std::string> skipped;  // the log lines of the skipped rows
};

class LoadScheduleBrokenRow : public LoadSchedule,
                              public testing::WithParamInterface<BrokenRowCase> {};

// An active row that cannot be read costs that row only, like a time text
// that cannot: the rest of the week still rings, and a line on standard
// error names the day and period to look at.
TEST_P(LoadScheduleBrokenRow, SkipsTheRowAndLoadsTheGoodOnes) {
    const ScheduleDb db(path());
    db.add_bell("entry", "good.mp3");
    db.add_period(0, 1, "08:00", nullptr, nullptr);
    db.add_period(0, 2, "09:00", nullptr, nullptr);
    db.exec(GetParam().sql);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto loaded = scheduler::load_schedule(path());
    testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->size(), GetParam().loaded);
    for (const auto& entry : *loaded) {
        EXPECT_EQ(entry.sound_file, "good.mp3");
    }
    for (const auto& line : GetParam().skipped) {
        EXPECT_THAT(err, HasSubstr("[Scheduler] Okunamayan satır atlandı: " + line + "\n"));
    }
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'),
              static_cast<std::ptrdiff_t>(GetParam().skipped.size()))
        << err;
}

INSTANTIATE_TEST_SUITE_P(
    , LoadScheduleBrokenRow,
    testing::Values(
        BrokenRowCase{"NullFilepath",
                      "INSERT INTO bells (type_id, filepath, active) VALUES (1, NULL, 1)",
                      2,
                      {"Gün=0, Satır=1: Invalid column type Null at index: 5, name: filepath",
                       "Gün=0, Satır=2: Invalid column type Null at index: 5, name: filepath"}},
        BrokenRowCase{"DayAsText",
                      "UPDATE schedule_times SET day_of_week = 'Pazartesi' WHERE row_number = 2",
                      1,
                      {"Gün=Pazartesi, Satır=2: Invalid column type Text at index: 0, name: "
                       "day_of_week"}},
        BrokenRowCase{"VolumeOutside32Bits",
                      "INSERT INTO bells (type_id, filepath, volume, active) "
                      "VALUES (1, 'loud.mp3', 5000000000, 1)",
                      2,
                      {"Gün=0, Satır=1: Integer 5000000000 out of range at index 6",
                       "Gün=0, Satır=2: Integer 5000000000 out of range at index 6"}},
        BrokenRowCase{"TimeAsBlob",
                      "UPDATE schedule_times SET entry_time = X'30383A3330' WHERE row_number = 2",
                      1,
                      {"Gün=0, Satır=2: Invalid column type Blob at index: 1, name: entry_time"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoadSchedule, AFileThatCannotBeOpenedIsAConnectionError) {
    auto loaded = scheduler::load_schedule((m_folder.path() / "missing" / "db.vu").string());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "DB bağlantı hatası: unable to open database file");
}

}  // namespace
