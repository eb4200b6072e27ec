/*
 * Checks range parsing, address decoding and file answers by calling the functions directly, with
 * no web view or display. Most serving tests go through serve(), which opens a file, takes over
 * the response and lets read_rest() drain the streamed body into one Served record. The tests for
 * changing and huge files call open_local_file() themselves, because they have to act or measure
 * between two reads. In a body read, a count of 0 is the regular end and an error is a failed
 * answer, and the tests keep these two apart throughout.
 */
#include "shell/local_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_app.hpp"

namespace {

namespace fs = std::filesystem;

// Compares names exactly, case included, and gives the first match. An absent header is nullopt,
// so a test can demand its absence by comparing with nullopt.
std::optional<std::string> header(const shell::SchemeResponse& response, const std::string& name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

TEST(LocalFileRange, ParsesTheFormsMediaElementsSend) {
    struct Case {
        std::string header;
        std::optional<shell::ByteRange> range;  // nothing: the whole file
    };
    const std::uint64_t size = 1000;
    // With 1000 bytes the last offset is 999. An end past it is cut, so 990-5000 becomes 990-999;
    // a suffix counts from the end, so -100 starts at 1000 - 100 = 900, and one longer than the
    // file starts at 0. A start at 1000 or a suffix of 0 selects no byte and is unsatisfiable,
    // which differs from nullopt. The long number at the end is 2^64, one more than 64 bits can
    // hold.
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
        // Has to be an ASSERT, because the block below reads c.range whenever range has a value.
        ASSERT_EQ(range.has_value(), c.range.has_value()) << c.header;
        if (range) {
            EXPECT_EQ(range->first, c.range->first) << c.header;
            EXPECT_EQ(range->last, c.range->last) << c.header;
            EXPECT_EQ(range->satisfiable, c.range->satisfiable) << c.header;
        }
    }
    // An empty file has no last offset, so even a range from 0 cannot be met.
    EXPECT_FALSE(shell::parse_range("bytes=0-", 0)->satisfiable);
}

TEST(LocalFileAddress, DecodesThePathOfTheAddress) {
    // Escapes are decoded byte by byte: %C3%BC are the two UTF-8 bytes of "ü", %20 is a space and
    // %2B a plus sign.
    EXPECT_EQ(shell::local_file_path(
                  "asset://localhost/%2Fhome%2Fzil%2FM%C3%BCzik%20listesi%2Fa%2Bb.mp3"),
              "/home/zil/Müzik listesi/a+b.mp3");
    // The slash after the host only separates, so an unescaped absolute path leaves two slashes in
    // a row and keeps its own.
    EXPECT_EQ(shell::local_file_path("asset://localhost//home/zil/a.mp3"), "/home/zil/a.mp3");
    // The query and the fragment are not part of the file name.
    EXPECT_EQ(shell::local_file_path("asset://localhost/%2Fhome%2Fa.mp3?v=1#t=2"), "/home/a.mp3");
    // Another host, another scheme, a cut-off escape, an escape that is not hexadecimal and an
    // encoded NUL each give no path. A NUL would end the name early in any call that takes a C
    // string.
    EXPECT_FALSE(shell::local_file_path("asset://evil.example/%2Fetc%2Fpasswd"));
    EXPECT_FALSE(shell::local_file_path("app://localhost/%2Fetc%2Fpasswd"));
    EXPECT_FALSE(shell::local_file_path("asset://localhost/%2Fetc%2"));
    EXPECT_FALSE(shell::local_file_path("asset://localhost/%2Fetc%zz"));
    EXPECT_FALSE(shell::local_file_path("asset://localhost/%2Fetc%00x"));
}

// An answer as the web view takes it in: the status, the headers and every
// byte of the body, read piece by piece, or the text of the read that failed.
struct Served {
    shell::SchemeResponse response;
    std::string body;
    std::optional<std::string> failed;
    std::size_t largest_read = 0;
};

// Reads the rest of a body with a buffer larger than one piece.
void read_rest(shell::LocalFileBody& from, Served& into) {
    // A caller may offer more room than one piece, and read() reports how much of it was filled.
    std::vector<std::uint8_t> buffer(shell::local_file_chunk * 4);
    for (;;) {
        const auto got = from.read(buffer);
        if (!got) {
            // What arrived before the error stays in the body, so a test can see how far the
            // answer got.
            into.failed = got.error();
            return;
        }
        if (*got == 0) {
            return;
        }
        into.largest_read = std::max(into.largest_read, *got);
        // Appends, so a first piece that a test has read itself stays in front.
        into.body.append(reinterpret_cast<const char*>(buffer.data()), *got);
    }
}

Served serve(const fs::path& path, std::string_view range) {
    auto answer = shell::open_local_file(path, range);
    Served served;
    served.response = std::move(answer.response);
    // Answers such as 416 carry a short text in the response, while file content comes from the
    // separate streamed body. Both end up in served.body, so the tests can compare them alike.
    served.body.assign(served.response.body.begin(), served.response.body.end());
    if (answer.body) {
        EXPECT_TRUE(served.response.body.empty()) << "a streamed answer with a body of its own";
        read_rest(*answer.body, served);
    }
    return served;
}

class LocalFileServing : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_temp.path());
        std::ofstream(m_temp.path() / "track.mp3", std::ios::binary) << "0123456789";
    }

    tz_test::TempDir m_temp;
};

TEST_F(LocalFileServing, AnswersEveryRangeFormTheMediaBackendSends) {
    struct Case {
        std::string range;
        int status;
        std::string body;
        std::optional<std::string> content_range;
    };
    // The file has ten bytes, offsets 0 to 9. A range that covers everything, like "0-" or "-50",
    // is still answered with 206, while an ignored header gives a plain 200 without Content-Range.
    const std::vector<Case> cases = {
        {"", 200, "0123456789", std::nullopt},
        {"bytes=0-", 206, "0123456789", "bytes 0-9/10"},
        {"bytes=2-4", 206, "234", "bytes 2-4/10"},
        {"bytes=-3", 206, "789", "bytes 7-9/10"},
        {"bytes=-50", 206, "0123456789", "bytes 0-9/10"},
        {"bytes=9-", 206, "9", "bytes 9-9/10"},
        {"bytes=5-100", 206, "56789", "bytes 5-9/10"},
        // At the end and past it nothing can be sent.
        {"bytes=10-", 416, "Range Not Satisfiable", "bytes */10"},
        {"bytes=11-", 416, "Range Not Satisfiable", "bytes */10"},
        {"bytes=100-200", 416, "Range Not Satisfiable", "bytes */10"},
        {"bytes=-0", 416, "Range Not Satisfiable", "bytes */10"},
        // Several ranges: the whole file instead of a multipart answer.
        {"bytes=0-1,4-5", 200, "0123456789", std::nullopt},
    };
    for (const Case& c : cases) {
        const Served served = serve(m_temp.path() / "track.mp3", c.range);
        EXPECT_EQ(served.response.status, c.status) << c.range;
        EXPECT_EQ(served.body, c.body) << c.range;
        EXPECT_FALSE(served.failed) << c.range << ": " << served.failed.value_or("");
        EXPECT_EQ(header(served.response, "Content-Range"), c.content_range) << c.range;
        // The length is that of the bytes sent, not of the file: 3 for "bytes=2-4", and 21 for the
        // text of a 416.
        EXPECT_EQ(header(served.response, "Content-Length"), std::to_string(c.body.size()))
            << c.range;
        EXPECT_EQ(header(served.response, "Accept-Ranges"), "bytes") << c.range;
        EXPECT_EQ(header(served.response, "Access-Control-Allow-Origin"), "app://localhost")
            << c.range;
        // The body of a 416 is a message and not audio, so its type is left open here.
        if (c.status != 416) {
            EXPECT_EQ(header(served.response, "Content-Type"), "audio/mpeg") << c.range;
        }
    }
}

TEST_F(LocalFileServing, AnEmptyFileHasNoRangeToSend) {
    std::ofstream(m_temp.path() / "empty.mp3", std::ios::binary).flush();
    const Served whole = serve(m_temp.path() / "empty.mp3", "");
    EXPECT_EQ(whole.response.status, 200);
    EXPECT_EQ(whole.body, "");
    EXPECT_EQ(header(whole.response, "Content-Length"), "0");
    // The same empty file is a valid 200 when asked for whole, but any range on it fails.
    const Served range = serve(m_temp.path() / "empty.mp3", "bytes=0-");
    EXPECT_EQ(range.response.status, 416);
    EXPECT_EQ(header(range.response, "Content-Range"), "bytes */0");
}

TEST_F(LocalFileServing, MissingFilesFoldersAndDevicesAreNotRead) {
    struct Case {
        fs::path path;
        int status;
    };
    // A path below a regular file fails with a different system error than an absent name, yet
    // both must give 404. /dev/zero never ends, so it has to be refused before anything reads it.
    for (const Case& c : {Case{m_temp.path() / "missing.mp3", 404},
                          Case{m_temp.path() / "track.mp3" / "below-a-file.mp3", 404},
                          Case{m_temp.path(), 403}, Case{"/dev/zero", 403}}) {
        const Served served = serve(c.path, "");
        EXPECT_EQ(served.response.status, c.status) << c.path;
        // Refusals need this header too; without it the page would see a failed fetch instead of
        // the status.
        EXPECT_EQ(header(served.response, "Access-Control-Allow-Origin"), "app://localhost");
    }
    const auto refused = shell::refuse_local_file();
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(header(refused, "Access-Control-Allow-Origin"), "app://localhost");
}

TEST_F(LocalFileServing, APipeIsRefusedWithoutWaitingForAWriter) {
    const fs::path pipe = m_temp.path() / "pipe.mp3";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
    // Shared with the thread, which is detached and may still be running when the test has
    // returned.
    auto answered = std::make_shared<std::promise<int>>();
    // Detached because a thread stuck in open() could not be joined, and a future from std::async
    // would wait for it in its destructor.
    std::thread([answered, pipe] {
        answered->set_value(serve(pipe, "").response.status);
    }).detach();
    auto status = answered->get_future();
    if (status.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the waiting open return, so that the process can end.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open for writing fails when no reader is waiting, and then there is
        // nothing to close.
        if (writer >= 0) {
            ::close(writer);
        }
        FAIL() << "the pipe was opened for reading and waited for a writer";
    }
    EXPECT_EQ(status.get(), 403);
}

// A file that changes between the first piece of its answer and the rest,
// as a track that is being copied over or cleaned away while it plays.
TEST_F(LocalFileServing, AFileThatChangesWhileItIsReadNeverGivesAWrongLength) {
    // Sixteen pieces leave fifteen unread when the file changes. The size must also stay above the
    // 100000 bytes that the "shrinks" case cuts to.
    const std::size_t size = shell::local_file_chunk * 16;
    std::string content(size, '\0');
    // A repeating alphabet makes most misplaced or repeated pieces visible, which a single filler
    // character would hide.
    for (std::size_t i = 0; i < size; ++i) {
        content[i] = static_cast<char>('a' + (i % 26));
    }
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> change;
        bool fails;  // otherwise every original byte arrives
    };
    // Appended bytes lie past the length fixed at opening and must not be sent. Removing or
    // replacing the file changes only the name: the open descriptor still refers to the old
    // content, so it arrives in full. Cutting the file changes that content itself, so the read
    // has to fail.
    const std::vector<Case> cases = {
        {"grows",
         [](const fs::path& path) {
             std::ofstream(path, std::ios::binary | std::ios::app) << std::string(100000, 'z');
         },
         false},
        {"shrinks", [](const fs::path& path) { fs::resize_file(path, 100000); }, true},
        {"is emptied", [](const fs::path& path) { fs::resize_file(path, 0); }, true},
        {"vanishes", [](const fs::path& path) { fs::remove(path); }, false},
        {"is replaced",
         [](const fs::path& path) {
             // The replacement is written in the same folder so that the rename stays within one
             // file system and swaps the name in one step.
             const fs::path other = path.parent_path() / "other.mp3";
             std::ofstream(other, std::ios::binary) << "another file";
             fs::rename(other, path);
         },
         false},
    };
    for (const Case& c : cases) {
        const fs::path path = m_temp.path() / "changing.mp3";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        auto answer = shell::open_local_file(path, "");
        ASSERT_TRUE(answer.body) << c.name;
        EXPECT_EQ(header(answer.response, "Content-Length"), std::to_string(size)) << c.name;
        Served served;
        std::vector<std::uint8_t> first(shell::local_file_chunk);
        const auto got = answer.body->read(first);
        // A full first piece proves that the answer is under way before the file changes.
        ASSERT_TRUE(got && *got == first.size()) << c.name;
        served.body.assign(first.begin(), first.end());

        c.change(path);
        read_rest(*answer.body, served);
        if (c.fails) {
            ASSERT_TRUE(served.failed) << c.name << ": the answer ended short without an error";
            EXPECT_TRUE(served.failed->starts_with("cannot read " + path.string()))
                << c.name << ": " << *served.failed;
            EXPECT_LT(served.body.size(), size) << c.name;
        } else {
            EXPECT_FALSE(served.failed) << c.name << ": " << served.failed.value_or("");
            // Compared inside EXPECT_TRUE so that a failure prints the size and not the whole
            // content.
            EXPECT_TRUE(served.body == content) << c.name << ": " << served.body.size() << " bytes";
        }
    }
}

// A sparse file of 5 GiB takes no room on disk; its answer announces the
// whole length and reads it no faster than one piece at a time.
TEST_F(LocalFileServing, AFileOfSeveralGigabytesIsAnsweredPieceByPiece) {
    const fs::path path = m_temp.path() / "huge.mp3";
    const std::uint64_t size = std::uint64_t{5} << 30;
    std::ofstream(path, std::ios::binary).flush();
    fs::resize_file(path, size);
    {
        // Opening for both reading and writing keeps the 5 GiB length; a plain ofstream would cut
        // the file to nothing.
        std::fstream tail(path, std::ios::binary | std::ios::in | std::ios::out);
        // Four bytes before the end, so "tail" fills offsets 5368709116 to 5368709119 and the
        // length does not change.
        tail.seekp(static_cast<std::streamoff>(size - 4));
        tail << "tail";
    }

    auto whole = shell::open_local_file(path, "");
    EXPECT_EQ(whole.response.status, 200);
    EXPECT_EQ(header(whole.response, "Content-Length"), std::to_string(size));
    ASSERT_TRUE(whole.body);
    EXPECT_EQ(whole.body->remaining(), size);
    // The 16 MiB buffer has to be at least one piece long, since each read below is expected to
    // give exactly one piece.
    std::vector<std::uint8_t> buffer(std::size_t{16} << 20);
    std::uint64_t read = 0;
    for (int i = 0; i < 8; ++i) {
        const auto got = whole.body->read(buffer);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, shell::local_file_chunk);
        read += *got;
    }
    EXPECT_EQ(whole.body->remaining(), size - read);

    struct Case {
        std::string range;
        int status;
        std::string body;
        std::optional<std::string> content_range;
    };
    const std::string total = std::to_string(size);
    // The suffix "-2" must give the last two letters of "tail", and a start equal to the size is
    // one past the last offset. Offsets above 4 GiB would come out wrong if any step held them in
    // 32 bits.
    for (const Case& c :
         {Case{"bytes=" + std::to_string(size - 4) + "-", 206, "tail",
               "bytes " + std::to_string(size - 4) + "-" + std::to_string(size - 1) + "/" + total},
          Case{"bytes=-2", 206, "il",
               "bytes " + std::to_string(size - 2) + "-" + std::to_string(size - 1) + "/" + total},
          Case{"bytes=" + total + "-", 416, "Range Not Satisfiable", "bytes */" + total}}) {
        const Served served = serve(path, c.range);
        EXPECT_EQ(served.response.status, c.status) << c.range;
        EXPECT_EQ(served.body, c.body) << c.range;
        EXPECT_EQ(header(served.response, "Content-Range"), c.content_range) << c.range;
    }
}

}  // namespace
