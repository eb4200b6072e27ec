// The local-file scheme decodes the path from the address the page asked
// for. The input is that address. A decoded path must be absolute and free
// of NUL bytes, and encoding it the way the page does must lead back to it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "shell/local_files.hpp"

namespace {

// What the page's encodeURIComponent makes of the path.
std::string encode_component(std::string_view text) {
    constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') ||
                                std::string_view("-_.!~*'()").find(c) != std::string_view::npos;
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0x0F];
        }
    }
    return encoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view uri(reinterpret_cast<const char*>(data), size);
    const auto path = shell::local_file_path(uri);
    if (!path) {
        return 0;
    }
    tz_fuzz::require(uri.starts_with("asset://localhost/"), "a path from another scheme or host");
    tz_fuzz::require(path->starts_with('/'), "a decoded path that is not absolute");
    tz_fuzz::require(path->find('\0') == std::string::npos, "a decoded path with a NUL byte");

    const auto again = shell::local_file_path("asset://localhost/" + encode_component(*path));
    tz_fuzz::require(again.has_value() && *again == *path,
                     "the page's encoding of a path does not decode to that path");
    // What follows a query or fragment mark is not part of the path.
    const auto again_with_query =
        shell::local_file_path("asset://localhost/" + encode_component(*path) + "?t=1#x");
    tz_fuzz::require(again_with_query.has_value() && *again_with_query == *path,
                     "a query or fragment changed the decoded path");
    return 0;
}
