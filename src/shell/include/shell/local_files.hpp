#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/result.hpp"
#include "shell/schemes.hpp"

namespace shell {

// The inclusive byte range that a Range header asks of a file of `size`
// bytes. Nothing when the whole file is to be sent (no header, a unit other
// than bytes, several ranges, or text that is not a range); a range with
// `satisfiable` false when it lies wholly past the end.
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    bool satisfiable = true;
};
std::optional<ByteRange> parse_range(std::string_view header, std::uint64_t size);

// The absolute path that a local-file address names:
// "asset://localhost/%2Fhome%2Fa%20b.mp3" -> "/home/a b.mp3". Nothing for an
// address of another scheme or host, or with broken percent-encoding.
std::optional<std::string> local_file_path(std::string_view uri);

// The most that one read of a local file's body takes into memory. A track
// of any size is answered piece by piece, never as a whole.
inline constexpr std::size_t local_file_chunk = std::size_t{64} * 1024;

// The bytes of an answer: the open file, read from the start of the asked
// range to its end and no further. It keeps the file it opened, so a file
// renamed or deleted meanwhile is still read to the end; one that shrinks
// below the range fails the read instead of ending the answer short of the
// length it announced.
class LocalFileBody {
public:
    LocalFileBody(int fd, std::uint64_t first, std::uint64_t length, std::string path);
    LocalFileBody(LocalFileBody&& other) noexcept;
    LocalFileBody& operator=(LocalFileBody&& other) noexcept;
    LocalFileBody(const LocalFileBody&) = delete;
    LocalFileBody& operator=(const LocalFileBody&) = delete;
    ~LocalFileBody();

    // Reads the next bytes of the range into `into`, at most
    // local_file_chunk of them; 0 once the whole range has been read.
    Result<std::size_t> read(std::span<std::uint8_t> into);

    [[nodiscard]] std::uint64_t remaining() const { return m_remaining; }

private:
    int m_fd = -1;
    std::uint64_t m_offset = 0;
    std::uint64_t m_remaining = 0;
    std::uint64_t m_length = 0;
    std::string m_path;
};

// What the scheme answers for a file: the status and headers, and for a
// 200 or 206 answer the body to stream. Error answers carry their short text
// in the response itself.
struct LocalFileAnswer {
    SchemeResponse response;
    std::optional<LocalFileBody> body;
};

// Opens the file for the asked range and answers its content type, length
// and range headers. The path must already have passed the scope; missing
// files answer 404, folders, pipes and devices 403 without being opened for
// reading, and anything else that goes wrong, "cannot read PATH".
LocalFileAnswer open_local_file(const std::filesystem::path& path,
                                std::string_view range_header) noexcept;

// The answer for a path outside the scope.
SchemeResponse refuse_local_file();

// The answer for a file that could not be read or sent: 500 with the text
// "cannot read PATH".
SchemeResponse unreadable_local_file(const std::filesystem::path& path);

}  // namespace shell
