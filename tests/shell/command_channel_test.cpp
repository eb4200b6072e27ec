// The command channel's boundary: the argument readers' one wording for a
// missing or mistyped argument, the command table's answer for a name it
// does not hold, and the guard that turns a command's exception into its
// answer whatever thread it answers from; the event commands use the same.

#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_app.hpp"
#include "shell/arguments.hpp"
#include "shell/command.hpp"
#include "shell/events.hpp"
#include "shell/plugin.hpp"
#include "shell/plugins.hpp"

namespace {

using shell::Arguments;
using shell::Json;
using shell::Result;

// What one reader answers for the arguments: its value as JSON, or its error.
using Reader = Result<Json> (*)(const Arguments& args);

// One row of the reader table. `name` only labels a failure, while `expected` holds either a value
// or an error text, so accepted and refused arguments go through the same comparison.
struct ReaderCase {
    const char* name;
    Reader read;
    Json args;
    Result<Json> expected;
};

// Brings the differently typed results of the readers to one type, so that a single table can hold
// them. The error is carried over unchanged, which lets a case compare the reader's own wording.
template <class T>
Result<Json> as_json(const Result<T>& value) {
    if (!value) {
        return shell::fail(value.error());
    }
    return Json(*value);
}

// The wrappers are plain functions because Reader is a function pointer. They all read the
// argument named `key`, and the expected error texts are built on that name.
Result<Json> read_text(const Arguments& args) {
    return as_json(args.text("key"));
}
Result<Json> read_flag(const Arguments& args) {
    return as_json(args.flag("key"));
}
Result<Json> read_volume(const Arguments& args) {
    return as_json(args.volume("key"));
}
Result<Json> read_number(const Arguments& args) {
    return as_json(args.whole_number("key"));
}
Result<Json> read_texts(const Arguments& args) {
    return as_json(args.texts("key"));
}

// The first dereference opens the Result, the second reaches the JSON behind it. Result<Json> is
// spelled out because the two branches of the conditional have no common type otherwise:
// shell::fail gives a std::unexpected.
Result<Json> read_list(const Arguments& args) {
    auto list = args.list("key");
    return list ? Result<Json>(**list) : shell::fail(list.error());
}

Result<Json> read_object(const Arguments& args) {
    auto object = args.object("key");
    return object ? Result<Json>(**object) : shell::fail(object.error());
}

// Keeps three outcomes apart: an error, a given text, and no text, which becomes the marker "(not
// given)". The error has to be checked first, since the inner optional exists only in a successful
// result.
Result<Json> read_optional_text(const Arguments& args) {
    auto text = args.optional_text("key");
    if (!text) {
        return shell::fail(text.error());
    }
    return *text ? Json(**text) : Json("(not given)");
}

// Here a null pointer stands for a list that was not given, so the pointer is compared before it
// is read. The marker is the same as for the optional text.
Result<Json> read_optional_list(const Arguments& args) {
    auto list = args.optional_list("key");
    if (!list) {
        return shell::fail(list.error());
    }
    return *list != nullptr ? **list : Json("(not given)");
}

// Puts a reason behind the fixed start of a type or range error, so the table spells out only the
// part that differs from case to case.
std::unexpected<std::string> refused(const std::string& reason) {
    return shell::fail("invalid args `key` for command `cmd`: " + reason);
}

// The first "key" belongs to the sentence, the second is the argument's name. This text and
// refused() both depend on the command name `cmd` that the loop below passes to Arguments, so the
// names have to change together.
const auto missing = shell::fail("command cmd missing required key key");

// A whole number out of range is an "invalid value" (256 or -1 for u8), while a fraction or a text
// is an "invalid type". 0 and 255 pin both ends of the volume range. Null counts as left out for
// the optional readers only; the flag reader refuses it. Arguments that are no object give the
// same error as a missing key.
TEST(CommandChannelArguments, EachReaderAnswersTheValueOrTheShellsArgumentError) {
    const std::vector<ReaderCase> cases = {
        {"text", read_text, {{"key", "zil"}}, Json("zil")},
        {"text of a number",
         read_text,
         {{"key", 5}},
         refused("invalid type: integer `5`, expected a string")},
        {"text left out", read_text, Json::object(), missing},
        {"text in arguments that are no object", read_text, Json::array({"zil"}), missing},
        {"flag", read_flag, {{"key", false}}, Json(false)},
        {"flag of a text",
         read_flag,
         {{"key", "true"}},
         refused("invalid type: string \"true\", expected a boolean")},
        {"flag of null",
         read_flag,
         {{"key", nullptr}},
         refused("invalid type: null, expected a boolean")},
        {"volume", read_volume, {{"key", 255}}, Json(255)},
        {"volume zero", read_volume, {{"key", 0}}, Json(0)},
        {"volume above 255",
         read_volume,
         {{"key", 256}},
         refused("invalid value: integer `256`, expected u8")},
        {"volume below 0",
         read_volume,
         {{"key", -1}},
         refused("invalid value: integer `-1`, expected u8")},
        {"volume with a fraction",
         read_volume,
         {{"key", 0.5}},
         refused("invalid type: floating point `0.5`, expected u8")},
        {"whole number", read_number, {{"key", 7}}, Json(7)},
        {"whole number below 0",
         read_number,
         {{"key", -7}},
         refused("invalid value: integer `-7`, expected u64")},
        {"whole number of a text",
         read_number,
         {{"key", "7"}},
         refused("invalid type: string \"7\", expected u64")},
        {"texts", read_texts, {{"key", {"a", "b"}}}, Json({"a", "b"})},
        {"texts with a number",
         read_texts,
         {{"key", {"a", 1}}},
         refused("invalid type: integer `1`, expected a sequence of strings")},
        {"texts of a map",
         read_texts,
         {{"key", Json::object()}},
         refused("invalid type: map, expected a sequence")},
        {"list", read_list, {{"key", Json::array()}}, Json::array()},
        {"list of a text",
         read_list,
         {{"key", "a"}},
         refused("invalid type: string \"a\", expected a sequence")},
        {"object", read_object, {{"key", {{"a", 1}}}}, Json{{"a", 1}}},
        {"object of a list",
         read_object,
         {{"key", Json::array()}},
         refused("invalid type: sequence, expected a map")},
        {"optional text given", read_optional_text, {{"key", "a"}}, Json("a")},
        {"optional text left out", read_optional_text, Json::object(), Json("(not given)")},
        {"optional text null", read_optional_text, {{"key", nullptr}}, Json("(not given)")},
        {"optional text of a flag",
         read_optional_text,
         {{"key", true}},
         refused("invalid type: boolean `true`, expected a string")},
        {"optional list null", read_optional_list, {{"key", nullptr}}, Json("(not given)")},
        {"optional list of a number",
         read_optional_list,
         {{"key", 3}},
         refused("invalid type: integer `3`, expected a sequence")},
    };
    // The Arguments object lives only for the call. The wrappers return their Json by value, so
    // the answer can still be compared and printed afterwards.
    for (const auto& c : cases) {
        EXPECT_EQ(c.read(Arguments("cmd", c.args)), c.expected) << c.name;
    }
}

// These readers have no error to return: a missing key and a value of another type both end in the
// fallback. `count` holds 3, so reading it as a text gives "none" and not "3".
TEST(CommandChannelArguments, LenientSettingsFallBackOnAnyOtherValue) {
    const Json args = {{"title", "Zil"}, {"count", 3}, {"multiple", true}, {"other", "yes"}};
    const Arguments read("cmd", args);
    EXPECT_EQ(read.text_or("title", "none"), "Zil");
    EXPECT_EQ(read.text_or("count", "none"), "none");
    EXPECT_EQ(read.text_or("absent", "none"), "none");
    // The fallback is the opposite of the stored value, so true can only have come from the
    // arguments.
    EXPECT_TRUE(read.flag_or("multiple", false));
    // The text "yes" is not taken for a true flag.
    EXPECT_FALSE(read.flag_or("other", false));
}

// The table of a plugin made for the test: one command that answers, one
// that throws before answering.
shell::CommandTable test_table() {
    // The name "test" comes back in the table's not-found answer as `plugin:test|...`. The two
    // entries also differ in form: immediate() wraps a function that returns its Result, while the
    // second handler is given the responder itself.
    return shell::CommandTable(
        "test",
        {
            {"echo",
             shell::immediate([](shell::AppHandle&, const shell::PluginCall& call) -> Result<Json> {
                 // TRY leaves the lambda with the reader's error when `text` is missing or
                 // mistyped, so Json is built from a good text only.
                 return Json(TRY(Arguments(call.command, call.args).text("text")));
             })},
            {"throws", [](shell::AppHandle&, const shell::PluginCall&,
                          const shell::Responder&) { throw std::runtime_error("the disk broke"); }},
        });
}

// Runs one command and hands back its answer. The answers go into a vector and not into a single
// slot, so a second one would be counted instead of overwriting the first.
Result<Json> run(const shell::CommandTable& table, const std::string& command, Json args) {
    tz_test::FakeApp app;
    std::vector<Result<Json>> answers;
    {
        // The responder gets a block of its own so that it is destroyed before the answers are
        // counted. `answers` has to be declared outside the block, because the callback writes to
        // it by reference.
        const shell::Responder responder(
            [&answers](Result<Json> result) { answers.push_back(std::move(result)); });
        table.run(app, {command, std::move(args), {}, {}}, responder);
    }
    // EXPECT and not ASSERT, as a failed ASSERT returns without a value and this function has to
    // return a Result. That is also why an empty vector needs an answer of its own: front() must
    // not be called on it.
    EXPECT_EQ(answers.size(), 1U) << command;
    return answers.empty() ? shell::fail("no answer") : answers.front();
}

// Takes the four ways through the table: a value, an error returned by the command, an exception
// whose what() text becomes the error, and a name that the table does not hold.
TEST(CommandChannelTable, AnswersEachCallOnceWithTheCommandsAnswerOrItsFailure) {
    const auto table = test_table();
    EXPECT_EQ(run(table, "echo", {{"text", "zil"}}), Json("zil"));
    EXPECT_EQ(run(table, "echo", Json::object()),
              shell::fail("command echo missing required key text"));
    EXPECT_EQ(run(table, "throws", Json::object()), shell::fail("the disk broke"));
    EXPECT_EQ(run(table, "vacuum", Json::object()),
              shell::fail("Command plugin:test|vacuum not found"));
    EXPECT_TRUE(table.contains("echo"));
    EXPECT_FALSE(table.contains("vacuum"));
}

// The exception has to be caught inside answer_from: if it left the worker's function,
// std::terminate would end the whole test program.
TEST(CommandChannelResponder, AnExceptionFromAnotherThreadBecomesTheAnswer) {
    std::optional<Result<Json>> answer;
    const shell::Responder responder(
        [&answer](Result<Json> result) { answer = std::move(result); });
    // The worker holds a copy of the responder. The later call goes through the original, so the
    // rule of one answer has to hold across copies and not for each copy alone.
    std::thread worker([responder] {
        responder.answer_from([]() -> Result<Json> { throw std::runtime_error("no memory"); });
    });
    // Joining orders the worker's write before the reads below; the optional has no lock of its
    // own.
    worker.join();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, shell::fail("no memory"));
    // The first answer stands.
    responder.answer_from([] { return Result<Json>(Json(1)); });
    EXPECT_EQ(*answer, shell::fail("no memory"));
}

// quarter() halves twice, so either TRY can be the one that stops it. 8 gives 4 and then 2; 6
// gives 3, which the second step refuses; 5 is refused by the first step, and the second is not
// reached.
TEST(CommandChannelResponder, TryPassesTheValueOnAndReturnsTheFirstError) {
    const auto halve = [](int value) -> Result<int> {
        if (value % 2 != 0) {
            return shell::fail("odd: " + std::to_string(value));
        }
        return value / 2;
    };
    const auto quarter = [&](int value) -> Result<int> {
        // TRY yields the value as an expression, yet on an error it returns from the enclosing
        // lambda. The lambda's return type therefore has to be one that can hold the error.
        const int half = TRY(halve(value));
        return TRY(halve(half));
    };
    EXPECT_EQ(quarter(8), 2);
    EXPECT_EQ(quarter(6), shell::fail("odd: 3"));
    EXPECT_EQ(quarter(5), shell::fail("odd: 5"));
}

// Every plugin of the shell answers a name it does not know in the same
// words as the shell does for the program's commands, and never waits.
TEST(CommandChannelPlugins, EveryPluginAnswersAnUnknownCommandInTheShellsWords) {
    // Declared ahead of the app and the plugins and so destroyed after them: the folder still
    // exists while they are torn down.
    const tz_test::TempDir data;
    tz_test::FakeApp app;
    app.set_app_data_dir(data.path());
    shell::ListenerRegistry listeners;
    // `listeners` has to outlive this vector, because the event plugin works on the registry it is
    // given and not on one of its own.
    const std::vector<std::shared_ptr<shell::Plugin>> plugins = {
        shell::window_plugin(),
        shell::path_plugin(),
        shell::app_plugin(),
        shell::opener_plugin(),
        shell::sql_plugin(),
        shell::fs_plugin(),
        shell::http_plugin(),
        shell::autostart_plugin(),
        shell::event_plugin(listeners, [](const std::string&, const std::string&) {})};
    for (const auto& plugin : plugins) {
        std::optional<Result<Json>> answer;
        // The callback writes to a local of this pass. That works because the answer has to come
        // before invoke returns, and the ASSERT below fails when it has not.
        plugin->invoke(app, {"vacuum", Json::object(), {"main", "app://localhost", true}, {}},
                       shell::Responder([&answer](Result<Json> r) { answer = std::move(r); }));
        ASSERT_TRUE(answer.has_value()) << plugin->key();
        EXPECT_EQ(*answer, shell::fail("Command plugin:" + std::string(plugin->key()) +
                                       "|vacuum not found"));
    }
}

// A required argument that is left out stops the call with the shell's
// argument error, in every plugin that reads one.
TEST(CommandChannelPlugins, AMissingArgumentIsRefusedInTheShellsWords) {
    const tz_test::TempDir data;
    tz_test::FakeApp app;
    app.set_app_data_dir(data.path());
    shell::ListenerRegistry listeners;
    // One event plugin serves all the event rows of the table, while the other rows each make
    // their own plugin.
    const auto events =
        shell::event_plugin(listeners, [](const std::string&, const std::string&) {});
    // `key` is the argument the error has to name. A call stops at the first one it misses:
    // `listen` without arguments reports `event`, and only once that is given does it report
    // `handler`. Rows with three members start from an empty object.
    struct Case {
        std::shared_ptr<shell::Plugin> plugin;
        const char* command;
        const char* key;
        // The arguments that are given: all but the one that is left out.
        Json args = Json::object();
    };
    const std::vector<Case> cases = {
        {shell::path_plugin(), "resolve_directory", "directory"},
        {shell::path_plugin(), "join", "paths"},
        {shell::path_plugin(), "basename", "path"},
        {shell::opener_plugin(), "open_url", "url"},
        {shell::opener_plugin(), "reveal_item_in_dir", "path"},
        {shell::sql_plugin(), "load", "db"},
        {shell::sql_plugin(), "select", "db"},
        {shell::sql_plugin(), "transaction", "db"},
        {shell::fs_plugin(), "read_text_file", "path"},
        {shell::fs_plugin(), "copy_file", "fromPath"},
        {shell::http_plugin(), "fetch", "url"},
        {shell::http_plugin(), "fetch_send", "rid"},
        {events, "listen", "event"},
        {events, "listen", "handler", {{"event", "trigger-bell"}}},
        {events, "unlisten", "eventId", {{"event", "trigger-bell"}}},
        {events, "emit", "event"},
        {events, "emit_to", "event", {{"target", "main"}}},
    };
    for (const auto& c : cases) {
        // A promise in place of the optional used above, so the answer may also come from another
        // thread: get() waits until it has been set. It can be set only once; a second set_value
        // would throw.
        std::promise<Result<Json>> answer;
        auto future = answer.get_future();
        c.plugin->invoke(
            app, {c.command, c.args, {"main", "app://localhost", true}, {}},
            shell::Responder([&answer](Result<Json> r) { answer.set_value(std::move(r)); }));
        EXPECT_EQ(future.get(), shell::fail(std::string("command ") + c.command +
                                            " missing required key " + c.key))
            << c.plugin->key() << " " << c.command;
    }
}

// The event commands: what listen and unlisten record, what emit hands on,
// and their refusals of a mistyped argument in the readers' words. A refused
// call records and delivers nothing.
TEST(CommandChannelEvents, TheEventCommandsRecordListenersAndHandOnWhatIsEmitted) {
    tz_test::FakeApp app;
    shell::ListenerRegistry listeners;
    std::vector<std::pair<std::string, std::string>> delivered;
    // The callback refers to `delivered`, which is therefore declared before the plugin. It
    // receives the payload as JSON text and not as a Json value.
    const auto events = shell::event_plugin(
        listeners, [&delivered](const std::string& event, const std::string& payload) {
            delivered.emplace_back(event, payload);
        });
    // Runs one event command and returns its answer, which has to be there when invoke returns.
    // The value_or keeps a missing answer from being read after the EXPECT has reported it.
    const auto call = [&](const char* command, Json args) {
        std::optional<Result<Json>> answer;
        events->invoke(app, {command, std::move(args), {"main", "app://localhost", true}, {}},
                       shell::Responder([&answer](Result<Json> r) { answer = std::move(r); }));
        EXPECT_TRUE(answer.has_value()) << command;
        return answer.value_or(shell::fail("no answer"));
    };
    using Ids = std::vector<std::uint64_t>;

    // listen answers with the handler number it was given. The same number is what the registry
    // lists and what unlisten later takes as `eventId`.
    EXPECT_EQ(call("listen", {{"event", "trigger-bell"}, {"handler", 4}}), Json(4));
    EXPECT_EQ(call("listen", {{"event", "trigger-bell"}, {"handler", 9}}), Json(9));
    EXPECT_EQ(call("listen", {{"event", "app-resumed"}, {"handler", 5}}), Json(5));
    EXPECT_EQ(listeners.listeners("trigger-bell"), (Ids{4, 9}));
    // Only 4 may go: 9 stays under the same event and 5 under the other one. unlisten has no value
    // to give, so its answer is null.
    EXPECT_EQ(call("unlisten", {{"event", "trigger-bell"}, {"eventId", 4}}), Json(nullptr));
    EXPECT_EQ(listeners.listeners("trigger-bell"), Ids{9});
    EXPECT_EQ(listeners.listeners("app-resumed"), Ids{5});

    EXPECT_EQ(call("emit", {{"event", "trigger-bell"}, {"payload", {{"bell_id", 3}}}}),
              Json(nullptr));
    EXPECT_EQ(call("emit_to", {{"target", "main"}, {"event", "app-resumed"}}), Json(nullptr));
    // The texts are compared exactly, so the payload has no spaces. The emit_to call gave no
    // payload, which arrives as the text `null`; its target does not reach the callback, which
    // takes only the event and the payload.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"trigger-bell", R"({"bell_id":3})"}, {"app-resumed", "null"}};
    EXPECT_EQ(delivered, expected);

    struct Refusal {
        const char* command;
        Json args;
        const char* error;
    };
    // Each row spoils one argument and leaves any other valid, so the error has to name the
    // spoiled one. The text "1" is not converted to a number, and a null event is refused as a
    // wrong type and not reported as missing.
    const std::vector<Refusal> refusals = {
        {"listen",
         {{"event", ""}, {"handler", 1}},
         "invalid args `event` for command `listen`: invalid value: string \"\", expected a "
         "non-empty string"},
        {"listen",
         {{"event", 7}, {"handler", 1}},
         "invalid args `event` for command `listen`: invalid type: integer `7`, expected a "
         "string"},
        {"listen",
         {{"event", "trigger-bell"}, {"handler", "1"}},
         "invalid args `handler` for command `listen`: invalid type: string \"1\", expected u64"},
        {"listen",
         {{"event", "trigger-bell"}, {"handler", -1}},
         "invalid args `handler` for command `listen`: invalid value: integer `-1`, expected u64"},
        {"unlisten",
         {{"event", "trigger-bell"}, {"eventId", 9.5}},
         "invalid args `eventId` for command `unlisten`: invalid type: floating point `9.5`, "
         "expected u64"},
        {"emit",
         {{"event", nullptr}},
         "invalid args `event` for command `emit`: invalid type: null, expected a string"},
    };
    for (const auto& r : refusals) {
        EXPECT_EQ(call(r.command, r.args), shell::fail(r.error)) << r.command << " " << r.args;
    }
    // Checked after the whole loop, so one look covers all the refused calls: the unlisten with
    // 9.5 has not removed 9, and the refused emit has added nothing to the two earlier deliveries.
    EXPECT_EQ(listeners.listeners("trigger-bell"), Ids{9});
    EXPECT_EQ(listeners.listeners(""), Ids{});
    EXPECT_EQ(delivered, expected);
}

}  // namespace
