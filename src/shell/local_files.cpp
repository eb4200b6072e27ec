#include "shell/local_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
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

// A short answer whose body is its own text: the reason, or what went wrong.
SchemeResponse plain(int status, std::string reason, std::string text = {}) {
    SchemeResponse response;
    response.status = status;
    response.reason = std::move(reason);
    response.headers = {{"Access-Control-Allow-Origin", std::string(page_origin)},
                        {"Content-Type", "text/plain; charset=utf-8"}};
    if (text.empty()) {
        text = response.reason;
    }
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

SchemeResponse unreadable_local_file(const fs::path& path) {
    return plain(500, "Internal Server Error", "cannot read " + path.string());
}

LocalFileBody::LocalFileBody(int fd, std::uint64_t first, std::uint64_t length, std::string path)
    : m_fd(fd), m_offset(first), m_remaining(length), m_length(length), m_path(std::move(path)) {}

LocalFileBody::LocalFileBody(LocalFileBody&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_offset(other.m_offset),
      m_remaining(std::exchange(other.m_remaining, 0)),
      m_length(other.m_length),
      m_path(std::move(other.m_path)) {}

LocalFileBody& LocalFileBody::operator=(LocalFileBody&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
        m_offset = other.m_offset;
        m_remaining = std::exchange(other.m_remaining, 0);
        m_length = other.m_length;
        m_path = std::move(other.m_path);
    }
    return *this;
}

LocalFileBody::~LocalFileBody() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

Result<std::size_t> LocalFileBody::read(std::span<std::uint8_t> into) {
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>({into.size(), local_file_chunk, m_remaining}));
    if (wanted == 0) {
        return 0;
    }
    if (m_fd < 0) {
        return fail("cannot read " + m_path + ": the file is closed");
    }
    ssize_t got = 0;
    do {
        got = ::pread(m_fd, into.data(), wanted, static_cast<off_t>(m_offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return fail("cannot read " + m_path + ": " + std::strerror(errno));
    }
    if (got == 0) {
        // The length is already promised to the web view; a short answer
        // would be taken for the whole track.
        return fail("cannot read " + m_path + ": it ended after " +
                    std::to_string(m_length - m_remaining) + " of " + std::to_string(m_length) +
                    " bytes");
    }
    m_offset += static_cast<std::uint64_t>(got);
    m_remaining -= static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
}

namespace {

// An open descriptor that is closed unless it is handed on.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    [[nodiscard]] int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// The status and headers of the answer for a file of `size` bytes, and the
// part of it that the body sends.
struct Head {
    SchemeResponse response;
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};

Head file_head(const fs::path& path, std::uint64_t size, std::string_view range_header) {
    Head head;
    // The page reads the range headers of a partial answer, which a
    // cross-origin fetch hides unless they are named here.
    constexpr std::string_view exposed = "Content-Range, Accept-Ranges, Content-Length";
    head.response.headers = {
        {"Access-Control-Allow-Origin", std::string(page_origin)},
        {"Access-Control-Expose-Headers", std::string(exposed)},
        {"Content-Type", std::string(content_type_for(path.filename().string()))},
        {"Accept-Ranges", "bytes"}};
    head.length = size;
    if (const auto range = parse_range(range_header, size)) {
        if (!range->satisfiable) {
            head.response = plain(416, "Range Not Satisfiable");
            // The size in Content-Range tells where the file ends.
            head.response.headers.emplace_back("Access-Control-Expose-Headers", exposed);
            head.response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
            head.response.headers.emplace_back("Accept-Ranges", "bytes");
            head.length = 0;
            return head;
        }
        head.first = range->first;
        head.length = range->last - range->first + 1;
        head.response.status = 206;
        head.response.reason = "Partial Content";
        head.response.headers.emplace_back(
            "Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                 std::to_string(range->last) + "/" + std::to_string(size));
    }
    head.response.headers.emplace_back("Content-Length", std::to_string(head.length));
    return head;
}

LocalFileAnswer open_checked(const fs::path& path, std::string_view range_header) {
    // A pipe or a device is refused before it is opened: opening a pipe for
    // reading waits for a writer, which would hold a worker for good.
    struct stat named{};
    if (::stat(path.c_str(), &named) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return {.response = plain(404, "Not Found"), .body = std::nullopt};
        }
        return {.response = plain(403, "Forbidden"), .body = std::nullopt};
    }
    if (!S_ISREG(named.st_mode)) {
        return {.response = plain(403, "Forbidden"), .body = std::nullopt};
    }
    // The name may have been given to a pipe since: without O_NONBLOCK the
    // open would wait for it, and what is read is checked once more below.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return {.response = plain(404, "Not Found"), .body = std::nullopt};
        }
        return {.response = plain(403, "Forbidden"), .body = std::nullopt};
    }
    struct stat opened{};
    if (::fstat(fd.get(), &opened) != 0) {
        return {.response = unreadable_local_file(path), .body = std::nullopt};
    }
    if (!S_ISREG(opened.st_mode)) {
        return {.response = plain(403, "Forbidden"), .body = std::nullopt};
    }
    Head head = file_head(path, static_cast<std::uint64_t>(opened.st_size), range_header);
    if (head.response.status != 200 && head.response.status != 206) {
        return {.response = std::move(head.response), .body = std::nullopt};
    }
    std::string name = path.string();
    return {.response = std::move(head.response),
            .body = LocalFileBody(fd.release(), head.first, head.length, std::move(name))};
}

}  // namespace

LocalFileAnswer open_local_file(const fs::path& path, std::string_view range_header) noexcept {
    try {
        return open_checked(path, range_header);
    } catch (...) {
        return {.response = unreadable_local_file(path), .body = std::nullopt};
    }
}

}  // namespace shell
