#include "platform/console.hpp"

#include <cstdio>
#include <string>

namespace platform {
namespace {

void write_line(std::FILE* stream, std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

void log_line(std::string_view line) {
    write_line(stdout, line);
}

void log_error(std::string_view line) {
    write_line(stderr, line);
}

}  // namespace platform
