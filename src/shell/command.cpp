/*
 * Runs named commands, reads their JSON arguments and delivers one result per call. CommandTable
 * looks up the handler and hands it a Responder, whose copies share a slot that lets the first
 * answer through and drops later ones. Arguments checks each value as it is read and reports a
 * failure as text that a handler can return as its answer. encode_answer writes a result as JSON
 * text.
 */
#include "shell/command.hpp"

#include <exception>
#include <mutex>

#include "shell/arguments.hpp"
#include "shell/plugin.hpp"

namespace shell {

// Shared by the copies of a Responder, so the destructor runs when the last copy goes. A handler
// may keep a copy and answer after CommandTable::run has returned.
struct Responder::Slot {
    Deliver deliver;
    std::once_flag once;
    // Atomic because answered() reads it without going through the once_flag.
    std::atomic<bool> answered{false};

    explicit Slot(Deliver d) : deliver(std::move(d)) {}

    // A call that nobody answered must not leave the page waiting for ever.
    ~Slot() {
        if (!answered.load() && deliver) {
            deliver(fail("the command ended without an answer"));
        }
    }
};

Responder::Responder(Deliver deliver) : m_slot(std::make_shared<Slot>(std::move(deliver))) {}

void Responder::answer(Result<Json> result) const {
    // Later results are dropped without an error. Callers on other threads wait here while the
    // first one delivers, and deliver must not answer the same responder from inside, since
    // call_once cannot be re-entered on one flag.
    std::call_once(m_slot->once, [&] {
        m_slot->answered.store(true);
        if (m_slot->deliver) {
            m_slot->deliver(std::move(result));
        }
    });
}

// Turns a returned failure and a thrown exception alike into an error answer, so callers need no
// handling of their own.
void Responder::answer_from(const std::function<Result<Json>()>& body) const noexcept {
    Result<Json> result = [&]() -> Result<Json> {
        try {
            return body();
        } catch (const std::exception& error) {
            return fail(error.what());
        } catch (...) {
            return fail("the command failed");
        }
    }();
    try {
        answer(std::move(result));
    } catch (...) {  // NOLINT(bugprone-empty-catch)
        // Only memory can run out here; the slot's destructor still answers.
    }
}

bool Responder::answered() const {
    return m_slot->answered.load();
}

std::string command_not_found(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

std::string encode_answer(const Result<Json>& result) noexcept {
    try {
        // Each inner pair starts with a string, so the JSON library builds an object and not an
        // array: a result of 5 gives ok true and value 5.
        const Json answer = result ? Json{{"ok", true}, {"value", *result}}
                                   : Json{{"ok", false}, {"error", result.error()}};
        return to_json_text(answer);
    } catch (...) {
        // Only memory can run out here; the page still gets an answer.
        return R"({"ok":false,"error":"the answer could not be written"})";
    }
}

CommandTable::CommandTable(std::string_view plugin_key, std::initializer_list<Entry> commands)
    : m_plugin_key(plugin_key), m_commands(commands) {}

void CommandTable::run(AppHandle& app, const PluginCall& call,
                       const Responder& responder) const noexcept {
    const auto command = m_commands.find(call.command);
    if (command == m_commands.end()) {
        // For key "a" and command "b" the text is "Command plugin:a|b not found".
        responder.answer_from([&]() -> Result<Json> {
            return fail(command_not_found("plugin:" + m_plugin_key + "|" + call.command));
        });
        return;
    }
    try {
        // If the handler answered before it threw, the error sent below is dropped. What it throws
        // later, from work it left on another thread, is not caught here.
        command->second(app, call, responder);
    } catch (const std::exception& error) {
        responder.answer_from([&]() -> Result<Json> { return fail(error.what()); });
    } catch (...) {
        responder.answer_from([]() -> Result<Json> { return fail("the command failed"); });
    }
}

bool CommandTable::contains(std::string_view command) const {
    return m_commands.find(command) != m_commands.end();
}

// Adapts a command that returns its result to the table's handler form. The answer is given before
// the handler returns, and exceptions end in answer_from, not in run.
PluginCommand immediate(ImmediateCommand command) {
    return [command = std::move(command)](AppHandle& app, const PluginCall& call,
                                          const Responder& responder) {
        responder.answer_from([&] { return command(app, call); });
    };
}

// The readers of the named arguments.

std::string describe_value(const Json& value) {
    // Scalars show their value, such as integer `300`; sequences and maps are only named, which
    // keeps a large argument out of the message.
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "boolean `" + value.dump() + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case Json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case Json::value_t::string:
            return "string " + to_json_text(value);
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

// Arguments that are not an object count as having no keys. The pointer leads into m_args and
// lasts only as long as that JSON; a key holding null gives a pointer to the null value, not
// nullptr.
const Json* Arguments::find(std::string_view key) const {
    if (!m_args.is_object()) {
        return nullptr;
    }
    const auto it = m_args.find(key);
    return it != m_args.end() ? &*it : nullptr;
}

std::unexpected<std::string> Arguments::missing(std::string_view key) const {
    return fail("command " + std::string(m_command) + " missing required key " + std::string(key));
}

std::unexpected<std::string> Arguments::invalid(std::string_view key,
                                                std::string_view reason) const {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(m_command) +
                "`: " + std::string(reason));
}

std::unexpected<std::string> Arguments::wrong_type(std::string_view key, const Json& value,
                                                   std::string_view expected) const {
    // The number 3 where a flag is expected reads "invalid type: integer `3`, expected a boolean".
    return invalid(
        key, "invalid type: " + describe_value(value) + ", expected " + std::string(expected));
}

Result<const Json*> Arguments::required(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) {
        return missing(key);
    }
    return value;
}

Result<std::string> Arguments::text(std::string_view key) const {
    const Json* value = TRY(required(key));
    if (!value->is_string()) {
        return wrong_type(key, *value, "a string");
    }
    return value->get<std::string>();
}

Result<bool> Arguments::flag(std::string_view key) const {
    const Json* value = TRY(required(key));
    if (!value->is_boolean()) {
        return wrong_type(key, *value, "a boolean");
    }
    return value->get<bool>();
}

Result<std::uint8_t> Arguments::volume(std::string_view key) const {
    const Json* value = TRY(required(key));
    // True for signed and unsigned storage but not for floating point, so 5.0 is refused as a
    // wrong type.
    if (!value->is_number_integer()) {
        return wrong_type(key, *value, "u8");
    }
    // Parsed JSON holds non-negative numbers as unsigned, others signed.
    const bool in_range = value->is_number_unsigned() ? value->get<std::uint64_t>() <= 255
                                                      : value->get<std::int64_t>() >= 0 &&
                                                            value->get<std::int64_t>() <= 255;
    // 0 and 255 pass; 256 and -1 are integers, so they get "invalid value" and not "invalid type".
    if (!in_range) {
        return invalid(key, "invalid value: " + describe_value(*value) + ", expected u8");
    }
    return static_cast<std::uint8_t>(value->get<std::uint64_t>());
}

Result<std::uint64_t> Arguments::whole_number(std::string_view key) const {
    const Json* value = TRY(required(key));
    if (!value->is_number_integer()) {
        return wrong_type(key, *value, "u64");
    }
    // Parsed JSON holds non-negative numbers as unsigned; a value built in
    // the program may hold them signed.
    if (!value->is_number_unsigned() && value->get<std::int64_t>() < 0) {
        return invalid(key, "invalid value: " + describe_value(*value) + ", expected u64");
    }
    // A value stored signed is known to be non-negative here; without the check above, -1 would
    // wrap to 18446744073709551615.
    return value->get<std::uint64_t>();
}

Result<const Json*> Arguments::list(std::string_view key) const {
    const Json* value = TRY(required(key));
    if (!value->is_array()) {
        return wrong_type(key, *value, "a sequence");
    }
    return value;
}

Result<std::vector<std::string>> Arguments::texts(std::string_view key) const {
    const Json* items = TRY(list(key));
    std::vector<std::string> texts;
    texts.reserve(items->size());
    for (const auto& item : *items) {
        // One item of another type fails the whole list, and the message describes that item. An
        // empty array gives an empty vector.
        if (!item.is_string()) {
            return wrong_type(key, item, "a sequence of strings");
        }
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

Result<const Json*> Arguments::object(std::string_view key) const {
    const Json* value = TRY(required(key));
    if (!value->is_object()) {
        return wrong_type(key, *value, "a map");
    }
    return value;
}

// An absent key and an explicit null both give an empty optional; a value of another type is still
// an error.
Result<std::optional<std::string>> Arguments::optional_text(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr || value->is_null()) {
        return std::optional<std::string>();
    }
    return TRY(text(key));
}

Result<std::optional<bool>> Arguments::optional_flag(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr || value->is_null()) {
        return std::optional<bool>();
    }
    return TRY(flag(key));
}

Result<const Json*> Arguments::optional_list(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr || value->is_null()) {
        // This is a success that holds a null pointer, so the caller must test the pointer as well
        // as the result.
        return nullptr;
    }
    return TRY(list(key));
}

// Unlike optional_text, this never reports an error: a value of the wrong type gives the fallback
// just as an absent key does.
std::string Arguments::text_or(std::string_view key, std::string fallback) const {
    const Json* value = find(key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::move(fallback);
}

bool Arguments::flag_or(std::string_view key, bool fallback) const {
    const Json* value = find(key);
    return value != nullptr && value->is_boolean() ? value->get<bool>() : fallback;
}

}  // namespace shell
