#include "shell/local_files.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <system_error>

#include "shell/assets.hpp"

namespace shell {

namespace fs = std::filesystem;

namespace {

std::optional<std::uint64_t> number(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

SchemeResponse plain(int status, std::string reason) {
    SchemeResponse response;
    response.status = status;
    response.reason = std::move(reason);
    response.headers = {{"Access-Control-Allow-Origin", std::string(page_origin)},
                        {"Content-Type", "text/plain; charset=utf-8"}};
    const std::string text = response.reason;
    response.body.assign(text.begin(), text.end());
    response.headers.emplace_back("Content-Length", std::to_string(response.body.size()));
    return response;
}

}  // namespace

std::optional<ByteRange> parse_range(std::string_view header, std::uint64_t size) {
    header = trim(header);
    constexpr std::string_view unit = "bytes=";
    if (header.size() < unit.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < unit.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(header[i])) != unit[i]) {
            return std::nullopt;
        }
    }
    const auto spec = trim(header.substr(unit.size()));
    // Several ranges would need a multipart answer; the whole file serves
    // the same purpose for the page's fetch and the media element alike.
    if (spec.find(',') != std::string_view::npos) {
        return std::nullopt;
    }
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    const auto first_text = trim(spec.substr(0, dash));
    const auto last_text = trim(spec.substr(dash + 1));

    if (first_text.empty()) {
        // "-N": the last N bytes.
        const auto suffix = number(last_text);
        if (!suffix) {
            return std::nullopt;
        }
        if (*suffix == 0 || size == 0) {
            return ByteRange{.first = 0, .last = 0, .satisfiable = false};
        }
        const std::uint64_t length = std::min(*suffix, size);
        return ByteRange{.first = size - length, .last = size - 1, .satisfiable = true};
    }
    const auto first = number(first_text);
    if (!first) {
        return std::nullopt;
    }
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!last_text.empty()) {
        const auto given = number(last_text);
        if (!given || *given < *first) {
            return std::nullopt;
        }
        last = std::min(*given, last);
    }
    if (*first >= size) {
        return ByteRange{.first = 0, .last = 0, .satisfiable = false};
    }
    return ByteRange{.first = *first, .last = last, .satisfiable = true};
}

std::optional<std::string> local_file_path(std::string_view uri) {
    constexpr std::string_view prefix = "asset://localhost/";
    if (!uri.starts_with(prefix)) {
        return std::nullopt;
    }
    std::string_view encoded = uri.substr(prefix.size());
    encoded = encoded.substr(0, encoded.find_first_of("?#"));
    std::string path;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            path += encoded[i];
            continue;
        }
        if (i + 2 >= encoded.size()) {
            return std::nullopt;
        }
        const int high = hex_digit(encoded[i + 1]);
        const int low = hex_digit(encoded[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        path += static_cast<char>((high * 16) + low);
        i += 2;
    }
    if (path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    if (!path.starts_with('/')) {
        path.insert(path.begin(), '/');
    }
    return path;
}

SchemeResponse refuse_local_file() {
    return plain(403, "Forbidden");
}

SchemeResponse serve_local_file(const fs::path& path, std::string_view range_header) {
    std::error_code error;
    const auto status = fs::status(path, error);
    if (error || !fs::exists(status)) {
        return plain(404, "Not Found");
    }
    if (!fs::is_regular_file(status)) {
        return plain(403, "Forbidden");
    }
    const std::uint64_t size = fs::file_size(path, error);
    if (error) {
        return plain(403, "Forbidden");
    }

    SchemeResponse response;
    // The page reads the range headers of a partial answer, which a
    // cross-origin fetch hides unless they are named here.
    response.headers = {
        {"Access-Control-Allow-Origin", std::string(page_origin)},
        {"Access-Control-Expose-Headers", "Content-Range, Accept-Ranges, Content-Length"},
        {"Content-Type", std::string(content_type_for(path.filename().string()))},
        {"Accept-Ranges", "bytes"}};
    std::uint64_t first = 0;
    std::uint64_t length = size;
    if (const auto range = parse_range(range_header, size)) {
        if (!range->satisfiable) {
            SchemeResponse refused = plain(416, "Range Not Satisfiable");
            refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
            return refused;
        }
        first = range->first;
        length = range->last - range->first + 1;
        response.status = 206;
        response.reason = "Partial Content";
        response.headers.emplace_back("Content-Range", "bytes " + std::to_string(range->first) +
                                                           "-" + std::to_string(range->last) + "/" +
                                                           std::to_string(size));
    }

    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return plain(403, "Forbidden");
    }
    response.body.resize(length);
    in.seekg(static_cast<std::streamoff>(first));
    in.read(reinterpret_cast<char*>(response.body.data()), static_cast<std::streamsize>(length));
    // The file may have shrunk since its size was taken; the length already
    // promised would then be wrong, so the answer is an error instead.
    const auto got = static_cast<std::uint64_t>(std::max<std::streamsize>(in.gcount(), 0));
    if (got != length) {
        return plain(500, "Internal Server Error");
    }
    response.headers.emplace_back("Content-Length", std::to_string(length));
    return response;
}

}  // namespace shell
