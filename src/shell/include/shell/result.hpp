#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

namespace shell {

// Payloads keep their keys in the order they were written.
using Json = nlohmann::ordered_json;

// Fallible functions answer a value or an error text.
template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected(std::move(message));
}

// The value of a fallible expression, or a return of its error from the
// function around it, which must answer a Result of any type:
//     const auto rows = TRY(load_rows(db));
// It replaces the "if (!x) return fail(x.error());" that would otherwise
// follow every call. The statement expression is a GCC and Clang extension;
// __extension__ keeps -Wpedantic quiet about it.
#define TRY(expression)                                              \
    __extension__({                                                  \
        auto&& tz_try_result_ = (expression);                        \
        if (!tz_try_result_) {                                       \
            return ::shell::fail(std::move(tz_try_result_).error()); \
        }                                                            \
        ::shell::detail::release(std::move(tz_try_result_));         \
    })

namespace detail {

template <class T>
T release(std::expected<T, std::string>&& result) {
    return std::move(*result);
}

inline void release(std::expected<void, std::string>&& /*result*/) {}

}  // namespace detail

// The compact JSON text of a value. Strings that reach the page come from
// outside (file names, HTTP headers, database text) and may hold bytes that
// are not UTF-8; each such byte is written as U+FFFD instead of throwing.
inline std::string to_json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace shell
