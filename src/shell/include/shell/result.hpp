#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace shell {

// Payloads keep their keys in the order they were written.
using Json = nlohmann::ordered_json;

// Fallible functions answer a value or an error text.
template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected(std::move(message));
}

// The compact JSON text of a value. Strings that reach the page come from
// outside (file names, HTTP headers, database text) and may hold bytes that
// are not UTF-8; each such byte is written as U+FFFD instead of throwing.
inline std::string to_json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace shell
