#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Reads the file (or the asked range of it) and answers it with its content
// type, length and range headers. The path must already have passed the
// scope; missing files answer 404, unreadable ones 403.
SchemeResponse serve_local_file(const std::filesystem::path& path, std::string_view range_header);

// The answer for a path outside the scope.
SchemeResponse refuse_local_file();

}  // namespace shell
