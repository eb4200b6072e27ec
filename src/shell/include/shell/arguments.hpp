#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace shell {

// The named arguments of one call, as the program's commands and every
// plugin read them. A reader answers the value or the shell's argument
// error, in one wording for the whole channel:
//   "command NAME missing required key KEY" for a key that is absent, and
//   "invalid args `KEY` for command `NAME`: REASON" for a value of the wrong
//   type or range, where REASON names what was sent and what was expected.
// The object borrows the command name and the arguments; it lives for the
// reading of one call.
class Arguments {
public:
    Arguments(std::string_view command, const Json& args) : m_command(command), m_args(args) {}

    [[nodiscard]] Result<std::string> text(std::string_view key) const;
    [[nodiscard]] Result<bool> flag(std::string_view key) const;
    // A whole number from 0 to 255.
    [[nodiscard]] Result<std::uint8_t> volume(std::string_view key) const;
    // A whole number of at least 0, such as an id handed out before.
    [[nodiscard]] Result<std::uint64_t> whole_number(std::string_view key) const;
    [[nodiscard]] Result<std::vector<std::string>> texts(std::string_view key) const;
    [[nodiscard]] Result<const Json*> list(std::string_view key) const;
    [[nodiscard]] Result<const Json*> object(std::string_view key) const;

    // Arguments the page may leave out: an absent key and null both count as
    // not given; any other value must have the right type.
    [[nodiscard]] Result<std::optional<std::string>> optional_text(std::string_view key) const;
    [[nodiscard]] Result<std::optional<bool>> optional_flag(std::string_view key) const;
    // nullptr when not given.
    [[nodiscard]] Result<const Json*> optional_list(std::string_view key) const;

    // Settings of a call that a value of another type leaves at the
    // fallback instead of refusing it.
    [[nodiscard]] std::string text_or(std::string_view key, std::string fallback) const;
    [[nodiscard]] bool flag_or(std::string_view key, bool fallback) const;

    // The value as sent, or nullptr for an absent key.
    [[nodiscard]] const Json* find(std::string_view key) const;

    [[nodiscard]] std::unexpected<std::string> missing(std::string_view key) const;
    // The refusal of a value: REASON is "invalid type: ..., expected ..." or
    // "invalid value: ..., expected ...".
    [[nodiscard]] std::unexpected<std::string> invalid(std::string_view key,
                                                       std::string_view reason) const;
    [[nodiscard]] std::unexpected<std::string> wrong_type(std::string_view key, const Json& value,
                                                          std::string_view expected) const;

private:
    [[nodiscard]] Result<const Json*> required(std::string_view key) const;

    std::string_view m_command;
    const Json& m_args;
};

// How a refused value is named in an argument error: "null", "boolean
// `true`", "integer `5`", "floating point `0.5`", "string \"x\"",
// "sequence" or "map".
std::string describe_value(const Json& value);

}  // namespace shell
