#include "commands/sound_import.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "fake_app.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class SaveBellFile : public testing::Test {
protected:
    SaveBellFile() { m_app.set_app_data_dir(m_folder.path() / "data" / "com.sodrin.zil"); }

    fs::path sounds() const { return m_folder.path() / "data" / "com.sodrin.zil" / "sounds"; }

    tz_test::TempDir m_folder;
    tz_test::FakeApp m_app;
};

TEST_F(SaveBellFile, CreatesTheSoundsFolderAndCopiesByteForByte) {
    const fs::path source = m_folder.path() / "zil.ogg";
    const std::string bytes("Og\0gS\xff\x01", 7);
    write_file(source, bytes);
    const std::string name = "0f8fad5b-d9cb-469f-a165-70867728950e.mp3";

    testing::internal::CaptureStdout();
    auto stored = commands::save_bell_file(m_app, source.string(), name);
    const std::string out = testing::internal::GetCapturedStdout();

    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(*stored, "sounds/" + name);
    EXPECT_EQ(read_file(sounds() / name), bytes);
    EXPECT_EQ(out, "[App] Ses dosyası kopyalandı: " + (sounds() / name).string() + "\n");
    EXPECT_EQ(read_file(source), bytes);  // the picked file is untouched
}

TEST_F(SaveBellFile, ASecondImportUnderTheSameNameReplacesTheCopy) {
    write_file(m_folder.path() / "a.wav", "first");
    write_file(m_folder.path() / "b.wav", "second");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(commands::save_bell_file(m_app, (m_folder.path() / "a.wav").string(), "x.mp3"));
    ASSERT_TRUE(commands::save_bell_file(m_app, (m_folder.path() / "b.wav").string(), "x.mp3"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(sounds() / "x.mp3"), "second");
}

TEST_F(SaveBellFile, AMissingSourceIsTheSystemsNotFoundText) {
    testing::internal::CaptureStdout();
    auto stored = commands::save_bell_file(m_app, (m_folder.path() / "yok.mp3").string(), "x.mp3");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), "No such file or directory (os error 2)");
    EXPECT_TRUE(fs::is_directory(sounds()));  // the folder made on the way stays
    EXPECT_TRUE(fs::is_empty(sounds()));
}

TEST_F(SaveBellFile, ASoundsFolderThatCannotBeMadeIsTheSystemsText) {
    fs::create_directories(sounds().parent_path());
    write_file(sounds(), "a file where the folder belongs");
    write_file(m_folder.path() / "a.mp3", "a");
    auto stored = commands::save_bell_file(m_app, (m_folder.path() / "a.mp3").string(), "x.mp3");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), "Not a directory (os error 20)");
}

TEST_F(SaveBellFile, WithoutADataFolderAnswersTheResolversText) {
    m_app.set_app_data_error("no home directory found");
    auto stored = commands::save_bell_file(m_app, "/etc/hostname", "x.mp3");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), "no home directory found");
}

TEST_F(SaveBellFile, ANameThatLeavesTheSoundsFolderIsRefused) {
    write_file(m_folder.path() / "a.mp3", "a");
    for (const char* name : {"../escape.mp3", "/tmp/abs.mp3", "..", ".", "", "a/b.mp3"}) {
        auto stored = commands::save_bell_file(m_app, (m_folder.path() / "a.mp3").string(), name);
        ASSERT_FALSE(stored) << name;
        EXPECT_EQ(stored.error(), std::string("Geçersiz dosya adı: ") + name);
    }
    EXPECT_FALSE(fs::exists(m_folder.path() / "data" / "com.sodrin.zil" / "escape.mp3"));
}

}  // namespace
