/*
 * Runs the SQL plugin through its public invoke call, with a fake application whose data folder
 * lies inside a temporary folder, and checks answers, error texts and what reaches the database
 * file. The fixture turns the asynchronous responder into a blocking call, and its small helpers
 * build the JSON for load, execute, select and transaction on one database name. Statements need a
 * load first, so nearly all tests begin with one. Where it matters whether something was
 * committed, a second read-only SQLite connection reads the file, since the plugin's own
 * connection would also see rows of a transaction still open. Two tests send many calls without
 * waiting, to check order and isolation, and one counts the process's threads to see that a close
 * ends the connection's thread.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fake_app.hpp"
#include "shell/app.hpp"
#include "shell/plugins.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Json;

class SqlPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        // The data folder is one level below the temporary folder, so a database name that climbs
        // out with ".." would land in m_root, where a test can look for it.
        m_temp = std::make_unique<tz_test::TempDir>();
        m_root = m_temp->path();
        // The folder does not exist yet: the first load creates it.
        m_app = std::make_unique<tz_test::FakeApp>();
        m_app->set_app_data_dir(m_root / "com.sodrin.zil");
        m_plugin = shell::sql_plugin();
        ASSERT_NE(m_plugin, nullptr);
    }
    void TearDown() override {
        // The order matters: the plugin still has the database open inside the folder, so it has
        // to go before the folder does.
        m_plugin.reset();  // joins the connection threads
        m_temp.reset();
    }

    shell::Result<Json> call(const std::string& command, Json args) {
        // The promise is shared with the responder because this function can give up after ten
        // seconds and return; a late answer then still finds a live promise to set.
        auto answer = std::make_shared<std::promise<shell::Result<Json>>>();
        auto future = answer->get_future();
        const shell::PluginCall call{
            .command = command, .args = std::move(args), .caller = {}, .scope = {}};
        m_plugin->invoke(*m_app, call, shell::Responder([answer](shell::Result<Json> result) {
            answer->set_value(std::move(result));
        }));
        // A call that is never answered becomes an ordinary failure with its own text, so the test
        // reports it instead of hanging on get().
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            return shell::fail("no answer within 10 s");
        }
        return future.get();
    }

    Json ok(const std::string& command, Json args) {
        auto result = call(command, std::move(args));
        // A failure is recorded but does not stop the test; the caller gets a null Json, so
        // comparisons that follow usually fail as well and the first message is the one to read.
        EXPECT_TRUE(result) << command << ": " << (result ? "" : result.error());
        return result ? *result : Json();
    }

    Json execute(const std::string& query, Json values = Json::array()) {
        return ok("execute", {{"db", m_db}, {"query", query}, {"values", std::move(values)}});
    }
    Json select(const std::string& query, Json values = Json::array()) {
        return ok("select", {{"db", m_db}, {"query", query}, {"values", std::move(values)}});
    }
    // The reverse of ok(): the call has to fail. An unexpected success gives an empty text, so a
    // search for part of the message then fails too.
    std::string execute_error(const std::string& query, Json values = Json::array()) {
        auto result =
            call("execute", {{"db", m_db}, {"query", query}, {"values", std::move(values)}});
        EXPECT_FALSE(result) << query;
        return result ? "" : result.error();
    }

    // A load answers with the same name it was given; later calls pass that name to reach the
    // connection.
    void load() { EXPECT_EQ(ok("load", {{"db", m_db}}), Json(m_db)); }

    static Json statement(const std::string& query, Json values = Json::array()) {
        return Json{{"query", query}, {"values", std::move(values)}};
    }
    shell::Result<Json> transaction(Json statements) {
        return call("transaction", {{"db", m_db}, {"statements", std::move(statements)}});
    }

    // What a second connection of its own sees in the file.
    Json file_rows(const std::string& query) {
        // Opened read-only beside the plugin's connection, so it sees committed rows only. Just
        // the first column is read, as an integer, which means queries passed here have to select
        // one integer column.
        sqlite3* handle = nullptr;
        const auto file = m_root / "com.sodrin.zil" / "vadariruzu.vu";
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* raw = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(handle, query.c_str(), -1, &raw, nullptr), SQLITE_OK);
        Json rows = Json::array();
        while (sqlite3_step(raw) == SQLITE_ROW) {
            rows.push_back(sqlite3_column_int64(raw, 0));
        }
        sqlite3_finalize(raw);
        sqlite3_close(handle);
        return rows;
    }

    fs::path m_root;
    std::unique_ptr<tz_test::TempDir> m_temp;
    std::unique_ptr<tz_test::FakeApp> m_app;
    std::shared_ptr<shell::Plugin> m_plugin;
    // The part after "sqlite:" is the file's name in the data folder; file_rows() spells out the
    // same name and has to change with it.
    std::string m_db = "sqlite:vadariruzu.vu";
};

TEST_F(SqlPlugin, LoadCreatesTheFileInTheDataFolder) {
    load();
    execute("CREATE TABLE t (id INTEGER PRIMARY KEY)");
    EXPECT_TRUE(fs::exists(m_root / "com.sodrin.zil" / "vadariruzu.vu"));
    // A second load of the same name shares the connection.
    load();
    // The table made before the second load is still there and empty, so loading again neither
    // replaced nor cleared the database.
    EXPECT_EQ(select("SELECT COUNT(*) AS n FROM t"), Json::parse(R"([{"n":0}])"));
}

TEST_F(SqlPlugin, SettingsOfTheWebApplicationRunThroughBothCalls) {
    load();
    execute("PRAGMA journal_mode=WAL");
    execute("PRAGMA busy_timeout=10000");
    execute("PRAGMA synchronous=NORMAL");
    EXPECT_EQ(select("PRAGMA journal_mode"), Json::parse(R"([{"journal_mode":"wal"}])"));
    // The busy timeout belongs to a connection and is not stored in the file, so reading 10000
    // back shows that execute and select use the same connection.
    EXPECT_EQ(select("PRAGMA busy_timeout"), Json::parse(R"([{"timeout":10000}])"));
    // Nothing in this test switches foreign keys on, and SQLite's usual default is off. The
    // cascade and constraint checks further down depend on this setting.
    EXPECT_EQ(select("PRAGMA foreign_keys"), Json::parse(R"([{"foreign_keys":1}])"));
}

TEST_F(SqlPlugin, ValuesAndColumnsKeepTheirTypes) {
    load();
    execute(
        "CREATE TABLE v (id INTEGER PRIMARY KEY AUTOINCREMENT, i INTEGER, r REAL, t TEXT, n TEXT, "
        "b BLOB, f INTEGER)");
    // There are five placeholders for six columns because the blob is written as a literal. The
    // values go to i, r, t, n and f in that order.
    const Json first = execute("INSERT INTO v (i, r, t, n, b, f) VALUES (?, ?, ?, ?, x'00ff10', ?)",
                               Json::array({42, 2.5, "Giriş zili", nullptr, true}));
    EXPECT_EQ(first, Json::parse(R"({"rowsAffected":1,"lastInsertId":1})"));
    const Json second = execute("INSERT INTO v (i, f) VALUES (?, ?)", Json::array({-7, false}));
    EXPECT_EQ(second["lastInsertId"], 2);

    const Json rows = select("SELECT id, i, r, t, n, b, f, i * 2 AS doubled FROM v WHERE id = ?",
                             Json::array({1}));
    ASSERT_EQ(rows.size(), 1U);
    // Comparing the text instead of the parsed value also fixes the order of the columns and the
    // form of the numbers, 42 and not 42.0. The blob x'00ff10' comes back as the bytes 0, 255 and
    // 16, true comes back as 1, and the computed column, which has no declared type, is 42 * 2 =
    // 84.
    EXPECT_EQ(
        rows[0].dump(),
        R"({"id":1,"i":42,"r":2.5,"t":"Giriş zili","n":null,"b":[0,255,16],"f":1,"doubled":84})");
    EXPECT_EQ(select("SELECT f FROM v WHERE id = 2")[0]["f"], 0);
    EXPECT_EQ(execute("UPDATE v SET i = i + 1")["rowsAffected"], 2);
    // No matching row is an empty array, not null and not an error.
    EXPECT_EQ(select("SELECT * FROM v WHERE id = 99"), Json::array());
}

TEST_F(SqlPlugin, BoundTextIsNeverSql) {
    load();
    execute("CREATE TABLE t (name TEXT)");
    // Pasted into the statement, this text would close the literal and drop the table. Bound as a
    // value it is stored as it is, and the select below works only if the table still exists.
    const std::string hostile = "x'); DROP TABLE t; --";
    execute("INSERT INTO t (name) VALUES (?)", Json::array({hostile}));
    EXPECT_EQ(select("SELECT name FROM t"), Json::array({Json{{"name", hostile}}}));
}

TEST_F(SqlPlugin, SeveralStatementsInOneText) {
    load();
    // Values are dealt out from left to right across the statements: 1 goes to the first insert, 2
    // and 3 to the second. The affected rows add up to 1 + 2 = 3, and the comment after the last
    // semicolon does not count as a statement.
    const Json result = execute(
        "CREATE TABLE a (x INTEGER); INSERT INTO a VALUES (?); INSERT INTO a VALUES (?), (?);  -- "
        "end",
        Json::array({1, 2, 3}));
    EXPECT_EQ(result["rowsAffected"], 3);
    EXPECT_EQ(select("SELECT SUM(x) AS s FROM a")[0]["s"], 6);
}

TEST_F(SqlPlugin, RefusedStatementsAnswerSqliteText) {
    load();
    execute("CREATE TABLE playlists (id INTEGER PRIMARY KEY)");
    execute(
        "CREATE TABLE playlist_tracks (id INTEGER PRIMARY KEY, playlist_id INTEGER NOT NULL "
        "REFERENCES playlists(id) ON DELETE CASCADE)");
    execute("CREATE TABLE schedule_times (day INTEGER, period INTEGER, UNIQUE(day, period))");

    // There is no playlist 9, so this insert passes only if foreign keys are not enforced.
    EXPECT_NE(
        execute_error("INSERT INTO playlist_tracks (playlist_id) VALUES (?)", Json::array({9}))
            .find("FOREIGN KEY constraint failed"),
        std::string::npos);

    execute("INSERT INTO playlists (id) VALUES (1)");
    execute("INSERT INTO playlist_tracks (playlist_id) VALUES (1)");
    execute("DELETE FROM playlists WHERE id = 1");
    // The track was never deleted directly; it is gone because ON DELETE CASCADE ran, which also
    // needs foreign keys switched on.
    EXPECT_EQ(select("SELECT COUNT(*) AS n FROM playlist_tracks")[0]["n"], 0);

    execute("INSERT INTO schedule_times VALUES (0, 1)");
    EXPECT_NE(execute_error("INSERT INTO schedule_times VALUES (0, 1)")
                  .find("UNIQUE constraint failed: schedule_times.day, schedule_times.period"),
              std::string::npos);

    EXPECT_NE(execute_error("SELEC 1").find("syntax error"), std::string::npos);
    EXPECT_NE(execute_error("SELECT * FROM missing").find("no such table: missing"),
              std::string::npos);
    // SQLite reads an unbound parameter as NULL, so it would run this with one value and raise no
    // error. The count of values therefore has to be compared with the placeholders separately,
    // both for too few and for too many.
    EXPECT_NE(execute_error("SELECT ?, ?", Json::array({1})).find("placeholders"),
              std::string::npos);
    EXPECT_NE(execute_error("SELECT ?", Json::array({1, 2})).find("placeholders"),
              std::string::npos);
}

// A call whose values do not fit its placeholders is refused before the
// statement runs: a page that retries a refused insert must not write twice.
TEST_F(SqlPlugin, ValuesThatDoNotFitThePlaceholdersWriteNothing) {
    load();
    execute("CREATE TABLE t (x INTEGER)");
    struct Case {
        std::string query;
        Json values;
    };
    // One value too many, one too few, and a value with no placeholder at all. In the last two
    // cases a comment or blanks follow the values' statement, and that tail must not pass for
    // another statement that could take the spare value.
    const auto cases = std::to_array<Case>({
        {"INSERT INTO t VALUES (?)", Json::array({1, 2})},
        {"INSERT INTO t VALUES (?)", Json::array()},
        {"INSERT INTO t VALUES (1)", Json::array({2})},
        {"INSERT INTO t VALUES (?); -- and a comment after it", Json::array({1, 2})},
        {"INSERT INTO t VALUES (?) /* a comment */ ;  ", Json::array({1, 2})},
    });
    for (const auto& [query, values] : cases) {
        EXPECT_NE(execute_error(query, values).find("placeholders"), std::string::npos) << query;
        // All cases share one table that must stay empty, so a row written by one of them also
        // shows up in the checks after it.
        EXPECT_EQ(file_rows("SELECT x FROM t"), Json::array()) << query;
        // The same mismatch as a transaction, which takes its values per statement and not per
        // call.
        auto answer = transaction(Json::array({statement(query, values)}));
        EXPECT_FALSE(answer) << query;
        EXPECT_EQ(file_rows("SELECT x FROM t"), Json::array()) << query;
    }
}

// The bridge's own BEGIN and COMMIT are the only bounds of a transaction:
// a statement that would end it, open another or mark a point in it is
// refused before any statement runs, as is a text of several statements.
TEST_F(SqlPlugin, ATransactionRefusesStatementsThatControlIt) {
    load();
    execute("CREATE TABLE t (x INTEGER)");
    const auto refused = std::to_array<std::string>({
        "COMMIT",
        "commit transaction",
        "END",
        "end transaction",
        "ROLLBACK",
        "  -- the end\n  Rollback",
        "/* open */ BEGIN",
        "begin immediate",
        "SAVEPOINT inner",
        "RELEASE inner",
        "ROLLBACK TO inner",
        "INSERT INTO t VALUES (3); COMMIT",
        "INSERT INTO t VALUES (3); INSERT INTO t VALUES (4)",
    });
    for (const auto& query : refused) {
        // The refused text stands between two good inserts. If a COMMIT were let through, the
        // first insert would already be in the file when the rest failed, and the check below
        // would find a 1.
        auto answer =
            transaction(Json::array({statement("INSERT INTO t VALUES (1)"), statement(query),
                                     statement("INSERT INTO t VALUES (2)")}));
        EXPECT_FALSE(answer) << query;
        EXPECT_EQ(file_rows("SELECT x FROM t"), Json::array()) << query;
    }
    // Words of control inside a statement, a semicolon in a text and a
    // trailing semicolon are no second statement.
    auto answer = transaction(Json::array({
        statement("INSERT INTO t VALUES (length('COMMIT; BEGIN'));"),
        statement("CREATE TRIGGER keep AFTER INSERT ON t BEGIN SELECT 1; END"),
        statement("INSERT INTO t VALUES (?) -- COMMIT", Json::array({5})),
    }));
    ASSERT_TRUE(answer) << answer.error();
    // The text 'COMMIT; BEGIN' has 13 characters, so the first statement stores 13 and the last
    // stores 5, which sorts first. The trigger's body holds BEGIN, END and a semicolon and still
    // counts as one statement.
    EXPECT_EQ(file_rows("SELECT x FROM t ORDER BY x"), Json::array({5, 13}));
}

TEST_F(SqlPlugin, ATransactionCommitsEveryStatementAndAnswersEach) {
    load();
    execute("CREATE TABLE bells (id INTEGER PRIMARY KEY, kind INTEGER, active INTEGER)");
    // These rows get the ids 1 and 2, which the expected answers below build on.
    execute("INSERT INTO bells (kind, active) VALUES (1, 1), (1, 0)");
    auto answers = transaction(Json::array({
        statement("UPDATE bells SET active = 0 WHERE kind = ?", Json::array({1})),
        statement("INSERT INTO bells (kind, active) VALUES (?, ?)", Json::array({1, true})),
        statement("SELECT id FROM bells WHERE active = 1"),
    }));
    ASSERT_TRUE(answers) << answers.error();
    // The update counts 2 because SQLite counts rows that match, even the one that was already 0.
    // It inserts nothing, so its lastInsertId is still 2 from the earlier insert; the insert then
    // makes 3, and the select repeats 3 with no affected rows.
    EXPECT_EQ(answers->dump(), R"([{"rowsAffected":2,"lastInsertId":2,"rows":[]},)"
                               R"({"rowsAffected":1,"lastInsertId":3,"rows":[]},)"
                               R"({"rowsAffected":0,"lastInsertId":3,"rows":[{"id":3}]}])");
    EXPECT_EQ(file_rows("SELECT id FROM bells WHERE active = 1 ORDER BY id"), Json::array({3}));
    // An empty list is a valid transaction with no answers. value_or turns a failure into null,
    // which does not equal the empty array, so a refusal would show.
    EXPECT_EQ(transaction(Json::array()).value_or(Json()), Json::array());
}

// The Nth statement fails in each way SQLite refuses one: the file keeps
// exactly what it held, the error is SQLite's, and the connection is out of
// the transaction for the calls that follow.
TEST_F(SqlPlugin, ATransactionWithAFailingStatementKeepsNothing) {
    load();
    execute("CREATE TABLE t (id INTEGER PRIMARY KEY, x INTEGER NOT NULL UNIQUE)");
    execute("INSERT INTO t (x) VALUES (1)");
    const Json good = statement("INSERT INTO t (x) VALUES (?)", Json::array({2}));
    // Adding 10 to x makes a row that was there before the transaction change too, so a partial
    // rollback would leave 11 where the file should hold 1.
    const Json update = statement("UPDATE t SET x = x + 10");
    struct Failure {
        Json failing;
        std::string error;
    };
    // The insert of 11 fails at all three positions, though not always by itself. Placed last, it
    // meets the 11 that the update made from 1. Placed first or second it succeeds, and the update
    // then fails when it turns 1 into 11. The error is the UNIQUE one either way.
    const auto failures = std::to_array<Failure>({
        {statement("INSERT INTO t (x) VALUES (?)", Json::array({nullptr})), "NOT NULL"},
        {statement("INSERT INTO t (x) VALUES (11)"), "UNIQUE constraint failed"},
        {statement("SELEC 1"), "syntax error"},
        {statement("SELECT * FROM missing"), "no such table"},
        {statement("SELECT ?"), "placeholders"},
    });
    for (const auto& failure : failures) {
        for (std::size_t position = 0; position < 3; ++position) {
            Json statements = Json::array({good, update});
            // The position is also the number of good statements that come before the failing one,
            // from none to both of them.
            statements.insert(statements.begin() + static_cast<std::ptrdiff_t>(position),
                              failure.failing);
            auto answer = transaction(statements);
            ASSERT_FALSE(answer) << failure.error << " at " << position;
            EXPECT_NE(answer.error().find(failure.error), std::string::npos) << answer.error();
            EXPECT_EQ(file_rows("SELECT x FROM t ORDER BY x"), Json::array({1}))
                << failure.error << " at " << position;
        }
    }
    // A transaction left open would swallow this insert: the plugin would answer with success, but
    // the second connection would not see the 5.
    execute("INSERT INTO t (x) VALUES (5)");
    EXPECT_EQ(file_rows("SELECT x FROM t ORDER BY x"), Json::array({1, 5}));
}

// A value that cannot be written as JSON text makes its binding throw in the
// middle of the transaction. The page cannot send one (what it sends arrives
// as valid JSON), but the exception stands for any other, such as running out
// of memory: the transaction must still end, or every later statement on the
// connection would run inside it and never reach the file.
TEST_F(SqlPlugin, ATransactionLeftByAnExceptionIsRolledBack) {
    load();
    execute("CREATE TABLE t (x INTEGER)");
    execute("INSERT INTO t VALUES (1)");
    // The outer array is the list of values and the inner one is the single value to bind. Writing
    // it as JSON text fails because the byte 0xff can never occur in UTF-8.
    const Json unwritable = Json::array({Json::array({std::string("\xff")})});
    const auto answer =
        transaction(Json::array({statement("INSERT INTO t VALUES (2)"),
                                 statement("INSERT INTO t VALUES (?)", unwritable)}));
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find("UTF-8"), std::string::npos) << answer.error();
    EXPECT_EQ(file_rows("SELECT x FROM t ORDER BY x"), Json::array({1}));

    execute("INSERT INTO t VALUES (5)");
    EXPECT_EQ(file_rows("SELECT x FROM t ORDER BY x"), Json::array({1, 5}));
    // SQLite refuses a BEGIN inside an open transaction, so a second transaction that succeeds
    // shows the first one was really ended.
    EXPECT_TRUE(transaction(Json::array({statement("INSERT INTO t VALUES (6)")})));
    EXPECT_EQ(file_rows("SELECT x FROM t ORDER BY x"), Json::array({1, 5, 6}));
}

TEST_F(SqlPlugin, NoOtherStatementRunsInsideATransaction) {
    load();
    execute("CREATE TABLE o (x INTEGER)");
    std::vector<std::future<shell::Result<Json>>> answers;
    // Like call(), but it returns without waiting, so that many requests are pending at once. It
    // adds the database name itself, and the answers are gathered later in the order of sending.
    auto send = [&](const std::string& command, Json args) {
        auto answer = std::make_shared<std::promise<shell::Result<Json>>>();
        answers.push_back(answer->get_future());
        args["db"] = m_db;
        const shell::PluginCall sent{
            .command = command, .args = std::move(args), .caller = {}, .scope = {}};
        m_plugin->invoke(*m_app, sent, shell::Responder([answer](shell::Result<Json> r) {
            answer->set_value(std::move(r));
        }));
    };
    // Single inserts of -1 arrive between transactions of ten rows each; a
    // second BEGIN from another caller would fail, and a statement let in
    // would break a run of ten.
    for (int round = 0; round < 20; ++round) {
        Json statements = Json::array();
        for (int i = 0; i < 10; ++i) {
            statements.push_back(statement("INSERT INTO o VALUES (?)", Json::array({round})));
        }
        send("transaction", {{"statements", statements}});
        send("execute", {{"query", "INSERT INTO o VALUES (-1)"}});
    }
    for (auto& answer : answers) {
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        auto result = answer.get();
        EXPECT_TRUE(result) << (result ? "" : result.error());
    }
    const Json rows = file_rows("SELECT x FROM o ORDER BY rowid");
    ASSERT_EQ(rows.size(), 220U);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Each round takes 11 places, ten rows of its number and then one -1. Row 25 has 25 % 11 =
        // 3 and 25 / 11 = 2, so it belongs to round 2; row 32 has remainder 10 and is that round's
        // -1.
        EXPECT_EQ(rows[i], i % 11 == 10 ? -1 : static_cast<int>(i / 11)) << i;
    }
}

TEST_F(SqlPlugin, MalformedTransactionsAreRefused) {
    EXPECT_FALSE(transaction(Json::array({statement("SELECT 1")})));  // not loaded
    load();
    execute("CREATE TABLE t (x INTEGER)");
    // In turn: no statements at all, statements that are not an array, a statement without a
    // query, and values that are not an array.
    for (const Json& args :
         {Json{{"db", m_db}}, Json{{"db", m_db}, {"statements", "SELECT 1"}},
          Json{{"db", m_db}, {"statements", Json::array({Json{{"values", Json::array()}}})}},
          Json{{"db", m_db},
               {"statements", Json::array({Json{{"query", "SELECT ?"}, {"values", 1}}})}}}) {
        EXPECT_FALSE(call("transaction", args)) << args.dump();
    }
    // A transaction the page opened by hand is left to the page.
    execute("BEGIN");
    execute("INSERT INTO t VALUES (1)");
    // The bridge's own BEGIN fails here because one is already open. Its clean-up must not roll
    // back what it did not open: row 1 has to survive until the COMMIT below, and row 2 must not
    // appear.
    EXPECT_FALSE(transaction(Json::array({statement("INSERT INTO t VALUES (2)")})));
    execute("COMMIT");
    EXPECT_EQ(file_rows("SELECT x FROM t"), Json::array({1}));
}

TEST_F(SqlPlugin, CallsWithoutAConnectionAreRefused) {
    EXPECT_FALSE(call("select", {{"db", m_db}, {"query", "SELECT 1"}}));
    EXPECT_FALSE(call("execute", {{"db", m_db}}));
    EXPECT_FALSE(call("load", Json::object()));
    // In turn: no "sqlite:" prefix, no file name, a climb out of the data folder, a climb hidden
    // behind a subfolder, and an absolute path.
    for (const std::string bad : {"vadariruzu.vu", "sqlite:", "sqlite:../escape.db",
                                  "sqlite:a/../../escape.db", "sqlite:/tmp/escape.db"}) {
        EXPECT_FALSE(call("load", {{"db", bad}})) << bad;
    }
    // Both names with ".." lead from the data folder to this path, so one check covers the two.
    EXPECT_FALSE(fs::exists(m_root / "escape.db"));
    EXPECT_FALSE(fs::exists("/tmp/escape.db"));
}

TEST_F(SqlPlugin, CloseEndsTheConnection) {
    load();
    execute("CREATE TABLE t (x INTEGER)");
    EXPECT_EQ(ok("close", {{"db", m_db}}), Json(true));
    EXPECT_FALSE(call("select", {{"db", m_db}, {"query", "SELECT * FROM t"}}));
    load();
    // The table is found again after the new load, so the close kept the file and its content.
    EXPECT_EQ(select("SELECT COUNT(*) AS n FROM t")[0]["n"], 0);
}

// The threads of this process that carry the name, as the system lists them.
std::size_t threads_named(const std::string& name) {
    std::size_t count = 0;
    // Linux lists one folder per thread here, with the thread's name in comm. A thread that ends
    // between the listing and the reading gives no line and is not counted.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) {
            ++count;
        }
    }
    return count;
}

// Waits until the connection threads of the database are down to the
// count; answers the count it saw last.
std::size_t wait_for_connection_threads(std::size_t count) {
    // Thread names are cut to 15 characters.
    const std::string name = std::string("sql vadariruzu.vu").substr(0, 15);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The cut leaves "sql vadariruzu." with the dot as its fifteenth character. The comparison is
    // exact, so a different database name in the fixture needs a change here too.
    std::size_t seen = threads_named(name);
    while (seen != count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        seen = threads_named(name);
    }
    // After the deadline this is the wrong count, and returning it lets the caller's comparison
    // print how many threads were left.
    return seen;
}

// A page that loads and closes its database again and again must not
// leave a thread behind for every close.
TEST_F(SqlPlugin, AClosedConnectionsThreadEnds) {
    // A close can name its database or name none; both forms have to end the thread.
    for (const Json& close_args : {Json{{"db", m_db}}, Json::object()}) {
        for (int round = 0; round < 3; ++round) {
            load();
            EXPECT_EQ(wait_for_connection_threads(1), 1U) << "while the connection is loaded";
            execute("CREATE TABLE IF NOT EXISTS t (x INTEGER)");
            EXPECT_EQ(ok("close", close_args), Json(true)) << close_args.dump();
            // The thread can still be listed for a moment after the close is answered, hence the
            // wait instead of a single count.
            EXPECT_EQ(wait_for_connection_threads(0), 0U)
                << "threads of the connection left after the close " << close_args.dump();
        }
    }
    load();
    EXPECT_EQ(select("SELECT COUNT(*) AS n FROM t")[0]["n"], 0);
}

TEST_F(SqlPlugin, StatementsRunInTheOrderTheyArrive) {
    load();
    execute("CREATE TABLE o (x INTEGER)");
    std::vector<std::future<shell::Result<Json>>> answers;
    // None of the 200 inserts waits for the one before it, so the order in the table depends on
    // the plugin alone.
    for (int i = 0; i < 200; ++i) {
        auto answer = std::make_shared<std::promise<shell::Result<Json>>>();
        answers.push_back(answer->get_future());
        const shell::PluginCall insert{.command = "execute",
                                       .args = {{"db", m_db},
                                                {"query", "INSERT INTO o VALUES (?)"},
                                                {"values", Json::array({i})}},
                                       .caller = {},
                                       .scope = {}};
        m_plugin->invoke(*m_app, insert, shell::Responder([answer](shell::Result<Json> r) {
            answer->set_value(std::move(r));
        }));
    }
    for (auto& answer : answers) {
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_TRUE(answer.get());
    }
    // Row ids grow with each insert into this table, so sorting by rowid gives the order in which
    // the statements ran.
    const Json rows = select("SELECT x FROM o ORDER BY rowid");
    ASSERT_EQ(rows.size(), 200U);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(rows[i]["x"], i);
    }
}

}  // namespace
