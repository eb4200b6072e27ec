#include "shell/local_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::optional<std::string> header(const shell::SchemeResponse& response, const std::string& name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

std::string body(const shell::SchemeResponse& response) {
    return {response.body.begin(), response.body.end()};
}

TEST(LocalFileRange, ParsesTheFormsMediaElementsSend) {
    struct Case {
        std::string header;
        std::optional<shell::ByteRange> range;  // nothing: the whole file
    };
    const std::uint64_t size = 1000;
    const std::vector<Case> cases = {
        {"", std::nullopt},
        {"bytes=0-", shell::ByteRange{0, 999, true}},
        {"bytes=0-99", shell::ByteRange{0, 99, true}},
        {"bytes=500-", shell::ByteRange{500, 999, true}},
        {"bytes=990-5000", shell::ByteRange{990, 999, true}},
        {"bytes=-100", shell::ByteRange{900, 999, true}},
        {"bytes=-5000", shell::ByteRange{0, 999, true}},
        {"Bytes=1-2", shell::ByteRange{1, 2, true}},
        {"bytes=999-999", shell::ByteRange{999, 999, true}},
        {"bytes=1000-", shell::ByteRange{0, 0, false}},
        {"bytes=-0", shell::ByteRange{0, 0, false}},
        // Not a range we serve: the whole file answers.
        {"bytes=0-1,5-6", std::nullopt},
        {"items=0-1", std::nullopt},
        {"bytes=5-1", std::nullopt},
        {"bytes=a-b", std::nullopt},
        {"bytes=-", std::nullopt},
        {"bytes=1", std::nullopt},
        {"bytes=18446744073709551616-", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto range = shell::parse_range(c.header, size);
        ASSERT_EQ(range.has_value(), c.range.has_value()) << c.header;
        if (range) {
            EXPECT_EQ(range->first, c.range->first) << c.header;
            EXPECT_EQ(range->last, c.range->last) << c.header;
            EXPECT_EQ(range->satisfiable, c.range->satisfiable) << c.header;
        }
    }
    EXPECT_FALSE(shell::parse_range("bytes=0-", 0)->satisfiable);
}

TEST(LocalFileAddress, DecodesThePathOfTheAddress) {
    EXPECT_EQ(shell::local_file_path(
                  "asset://localhost/%2Fhome%2Fzil%2FM%C3%BCzik%20listesi%2Fa%2Bb.mp3"),
              "/home/zil/Müzik listesi/a+b.mp3");
    EXPECT_EQ(shell::local_file_path("asset://localhost//home/zil/a.mp3"), "/home/zil/a.mp3");
    EXPECT_EQ(shell::local_file_path("asset://localhost/%2Fhome%2Fa.mp3?v=1#t=2"), "/home/a.mp3");
    EXPECT_FALSE(shell::local_file_path("asset://evil.example/%2Fetc%2Fpasswd"));
    EXPECT_FALSE(shell::local_file_path("app://localhost/%2Fetc%2Fpasswd"));
    EXPECT_FALSE(shell::local_file_path("asset://localhost/%2Fetc%2"));
    EXPECT_FALSE(shell::local_file_path("asset://localhost/%2Fetc%zz"));
    EXPECT_FALSE(shell::local_file_path("asset://localhost/%2Fetc%00x"));
}

class LocalFileServing : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() /
                   ("tz-local-" +
                    std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        std::ofstream(m_folder / "track.mp3", std::ios::binary) << "0123456789";
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path m_folder;
};

TEST_F(LocalFileServing, WholeFile) {
    const auto response = shell::serve_local_file(m_folder / "track.mp3", "");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(body(response), "0123456789");
    EXPECT_EQ(header(response, "Content-Type"), "audio/mpeg");
    EXPECT_EQ(header(response, "Content-Length"), "10");
    EXPECT_EQ(header(response, "Accept-Ranges"), "bytes");
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "app://localhost");
    EXPECT_FALSE(header(response, "Content-Range"));
}

TEST_F(LocalFileServing, ByteRanges) {
    const auto middle = shell::serve_local_file(m_folder / "track.mp3", "bytes=2-4");
    EXPECT_EQ(middle.status, 206);
    EXPECT_EQ(body(middle), "234");
    EXPECT_EQ(header(middle, "Content-Range"), "bytes 2-4/10");
    EXPECT_EQ(header(middle, "Content-Length"), "3");
    EXPECT_EQ(header(middle, "Access-Control-Allow-Origin"), "app://localhost");

    const auto tail = shell::serve_local_file(m_folder / "track.mp3", "bytes=-3");
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(body(tail), "789");
    EXPECT_EQ(header(tail, "Content-Range"), "bytes 7-9/10");

    const auto past = shell::serve_local_file(m_folder / "track.mp3", "bytes=10-");
    EXPECT_EQ(past.status, 416);
    EXPECT_EQ(header(past, "Content-Range"), "bytes */10");
}

TEST_F(LocalFileServing, MissingAndNonFiles) {
    EXPECT_EQ(shell::serve_local_file(m_folder / "missing.mp3", "").status, 404);
    EXPECT_EQ(shell::serve_local_file(m_folder, "").status, 403);
    const auto refused = shell::refuse_local_file();
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(header(refused, "Access-Control-Allow-Origin"), "app://localhost");
}

}  // namespace
