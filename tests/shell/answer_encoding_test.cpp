// Answers that carry text from outside the program: file names, file
// contents and database text in any encoding. Every answer is written to
// the page's channel by encode_answer, on whatever thread gives it (the
// bridges answer from their worker threads), and must come out as valid
// JSON with U+FFFD for each byte that is not UTF-8, never as an exception.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "fake_app.hpp"
#include "shell/command.hpp"
#include "shell/plugins.hpp"
#include "shell/serial_worker.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Json;

// "Zil" followed by the ISO-8859-9 byte of "İ", which is no UTF-8.
const std::string k_old_name = "Zil\xDD";
const std::string k_replaced = "Zil\xEF\xBF\xBD";

// Calls a plugin the way the runtime does: the answer is encoded where the
// plugin gives it. Answers the encoded text, or "" after 10 s.
std::string answer_text(shell::Plugin& plugin, tz_test::FakeApp& app, std::string command,
                        Json args, shell::CallScope scope = {}) {
    auto text = std::make_shared<std::promise<std::string>>();
    auto future = text->get_future();
    plugin.invoke(app, {std::move(command), std::move(args), {}, std::move(scope)},
                  shell::Responder([text](shell::Result<Json> result) {
                      text->set_value(shell::encode_answer(result));
                  }));
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        return "";
    }
    return future.get();
}

TEST(AnswerEncoding, TextThatIsNotUtf8ReachesThePageWithReplacementCharacters) {
    const tz_test::TempDir folder;
    const fs::path data = folder.path() / "com.sodrin.zil";
    fs::create_directories(data / "sounds");
    std::ofstream(data / "sounds" / (k_old_name + ".mp3")) << "x";
    std::ofstream(data / "notes.txt") << k_old_name;
    tz_test::FakeApp app;
    app.set_app_data_dir(data);
    const shell::CallScope data_scope{.allow = {"$APPDATA/**"}, .deny = {}};

    auto fs_bridge = shell::fs_plugin();
    auto sql_bridge = shell::sql_plugin();
    const std::string db = "sqlite:vadariruzu.vu";
    ASSERT_EQ(answer_text(*sql_bridge, app, "load", {{"db", db}}),
              R"({"ok":true,"value":"sqlite:vadariruzu.vu"})");
    ASSERT_NE(answer_text(*sql_bridge, app, "execute",
                          {{"db", db},
                           {"query",
                            "CREATE TABLE bells (filepath TEXT); INSERT INTO bells VALUES "
                            "(CAST(X'5A696CDD2E6D7033' AS TEXT))"},
                           {"values", Json::array()}}),
              "");

    struct Case {
        const char* name;
        std::function<std::string()> answer;
        Json expected;
    };
    const auto cases = std::to_array<Case>({
        {"a directory listing",
         [&] {
             return answer_text(*fs_bridge, app, "read_dir", {{"path", (data / "sounds").string()}},
                                data_scope);
         },
         {{"ok", true},
          {"value",
           {{{"name", k_replaced + ".mp3"},
             {"isDirectory", false},
             {"isFile", true},
             {"isSymlink", false}}}}}},
        {"a text file in an old encoding",
         [&] {
             return answer_text(*fs_bridge, app, "read_text_file",
                                {{"path", (data / "notes.txt").string()}}, data_scope);
         },
         {{"ok", true}, {"value", k_replaced}}},
        {"an error text that names the file",
         [&] {
             return answer_text(*fs_bridge, app, "read_file",
                                {{"path", (data / (k_old_name + ".wav")).string()}}, data_scope);
         },
         Json()},
        {"database text",
         [&] {
             return answer_text(
                 *sql_bridge, app, "select",
                 {{"db", db}, {"query", "SELECT filepath FROM bells"}, {"values", Json::array()}});
         },
         {{"ok", true}, {"value", {{{"filepath", k_replaced + ".mp3"}}}}}},
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.answer();
        const Json parsed = Json::parse(text, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << "not JSON: " << text;
        if (c.expected.is_null()) {
            // The exact error wording is the bridge's; the name is in it.
            EXPECT_EQ(parsed["ok"], false);
            EXPECT_NE(parsed["error"].get<std::string>().find(k_replaced), std::string::npos)
                << text;
        } else {
            EXPECT_EQ(parsed, c.expected);
        }
    }
}

TEST(AnswerEncoding, EveryAnswerIsTheChannelsRecord) {
    EXPECT_EQ(shell::encode_answer(Json{{"a", 1}}), R"({"ok":true,"value":{"a":1}})");
    EXPECT_EQ(shell::encode_answer(shell::fail("Dosya yok: " + k_old_name)),
              R"({"ok":false,"error":"Dosya yok: )" + k_replaced + R"("})");
    EXPECT_EQ(shell::to_json_text(Json{{"sound_file", "a\xFF\xFE"}}),
              "{\"sound_file\":\"a\xEF\xBF\xBD\xEF\xBF\xBD\"}");
}

// A bridge task that throws, of whatever kind, costs that task: the worker
// runs the next one, and the call of the failed one is still answered.
TEST(SerialWorker, ATaskThatThrowsCostsOnlyItself) {
    std::promise<std::string> answered;
    std::promise<void> later;
    {
        shell::SerialWorker worker("test worker");
        worker.set_failure_text("görev başarısız");
        const shell::Responder responder([&answered](shell::Result<Json> result) {
            answered.set_value(shell::encode_answer(result));
        });
        testing::internal::CaptureStderr();
        worker.post([responder] { throw std::runtime_error("bozuk"); });
        worker.post([] { throw 7; });
        worker.post([&later] { later.set_value(); });
        ASSERT_EQ(later.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[test worker] görev başarısız: bozuk\n[test worker] görev başarısız\n");
    auto answer = answered.get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    EXPECT_EQ(answer.get(), R"({"ok":false,"error":"the command ended without an answer"})");
}

}  // namespace
