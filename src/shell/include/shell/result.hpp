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

}  // namespace shell
