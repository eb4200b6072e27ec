// The local-file scheme answers the media element's Range header. The input's
// first byte picks one of a few real files, the rest is the header text. The
// parsed range must lie inside the file, and the answer must carry exactly
// the bytes it announces, read piece by piece as the web view reads them.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fake_app.hpp"
#include "fuzz_check.hpp"
#include "shell/local_files.hpp"

namespace {

struct SampleFile {
    std::filesystem::path path;
    std::vector<std::uint8_t> content;
};

std::vector<SampleFile> make_files(const std::filesystem::path& folder) {
    std::vector<SampleFile> files;
    for (const std::size_t size : {0, 1, 37, 4096}) {
        SampleFile file{folder / ("sample-" + std::to_string(size) + ".mp3"), {}};
        for (std::size_t i = 0; i < size; ++i) {
            file.content.push_back(static_cast<std::uint8_t>(i * 31 + 7));
        }
        std::ofstream out(file.path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.content.data()),
                  static_cast<std::streamsize>(file.content.size()));
        files.push_back(std::move(file));
    }
    return files;
}

const std::string* header(const shell::SchemeResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const tz_test::TempDir folder;
    static const std::vector<SampleFile> files = make_files(folder.path());
    if (size == 0) {
        return 0;
    }
    const SampleFile& file = files[data[0] % files.size()];
    const std::string_view range_header(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::uint64_t file_size = file.content.size();

    if (const auto range = shell::parse_range(range_header, file_size)) {
        if (range->satisfiable) {
            tz_fuzz::require(range->first <= range->last && range->last < file_size,
                             "a satisfiable range outside the file");
        }
    }
    // Any size the header may meet, also one no file has.
    const std::uint64_t huge = UINT64_MAX - data[0];
    if (const auto range = shell::parse_range(range_header, huge)) {
        tz_fuzz::require(!range->satisfiable || (range->first <= range->last && range->last < huge),
                         "a satisfiable range outside a huge file");
    }

    auto answer = shell::open_local_file(file.path, range_header);
    const shell::SchemeResponse& response = answer.response;
    std::vector<std::uint8_t> body = response.body;
    if (answer.body) {
        tz_fuzz::require(response.body.empty(), "a streamed answer with a body of its own");
        std::vector<std::uint8_t> piece(shell::local_file_chunk + 1);
        for (;;) {
            const auto got = answer.body->read(piece);
            tz_fuzz::require(got.has_value(), "a read of an unchanged file failed");
            tz_fuzz::require(*got <= shell::local_file_chunk, "a read larger than one piece");
            if (*got == 0) {
                break;
            }
            body.insert(body.end(), piece.begin(),
                        piece.begin() + static_cast<std::ptrdiff_t>(*got));
        }
    }
    const std::string* length = header(response, "Content-Length");
    tz_fuzz::require(length != nullptr && *length == std::to_string(body.size()),
                     "Content-Length differs from the body sent");
    if (response.status == 200) {
        tz_fuzz::require(body == file.content, "a whole answer that is not the file");
    } else if (response.status == 206) {
        const std::string* content_range = header(response, "Content-Range");
        tz_fuzz::require(content_range != nullptr, "a partial answer without Content-Range");
        const auto range = shell::parse_range(range_header, file_size);
        tz_fuzz::require(range && range->satisfiable, "a partial answer to no range");
        tz_fuzz::require(*content_range == "bytes " + std::to_string(range->first) + "-" +
                                               std::to_string(range->last) + "/" +
                                               std::to_string(file_size),
                         "Content-Range names other bytes than the range");
        const std::vector<std::uint8_t> expected(
            file.content.begin() + static_cast<std::ptrdiff_t>(range->first),
            file.content.begin() + static_cast<std::ptrdiff_t>(range->last + 1));
        tz_fuzz::require(body == expected, "a partial answer with other bytes");
    } else {
        tz_fuzz::require(response.status == 416, "an answer other than 200, 206 or 416");
    }
    return 0;
}
