#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "shell/app.hpp"
#include "shell/arguments.hpp"
#include "shell/plugins.hpp"
#include "shell/serial_worker.hpp"

namespace shell {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view connection_prefix = "sqlite:";

// The file a connection text names inside the application-data folder. The
// name comes from the page, so it may not climb out of the folder or point
// somewhere else on the disk.
Result<fs::path> database_file(const fs::path& app_data, std::string_view db) {
    if (!db.starts_with(connection_prefix)) {
        return fail("invalid connection text " + std::string(db) + ": it must start with sqlite:");
    }
    const fs::path name(db.substr(connection_prefix.size()));
    // An absolute name would replace app_data in the final join instead of extending it. A zero
    // byte would cut the name short when it is passed to SQLite as a C string, so the file opened
    // would differ from the one checked.
    if (name.empty() || name.is_absolute() || name.native().find('\0') != std::string::npos) {
        return fail("invalid database name in " + std::string(db));
    }
    // Whole components are compared, so "a..b.db" is accepted while "x/../b.db" is refused, even
    // though that one would stay inside the folder.
    for (const auto& part : name) {
        if (part == "..") {
            return fail("invalid database name in " + std::string(db));
        }
    }
    return app_data / name;
}

// Binds one JSON value to one placeholder; SQLite numbers placeholders from 1, not 0. The value is
// stored under the SQLite type nearest to its JSON type.
Result<void> bind_value(sqlite3_stmt* statement, int index, const Json& value) {
    int rc = SQLITE_OK;
    switch (value.type()) {
        case Json::value_t::null:
            rc = sqlite3_bind_null(statement, index);
            break;
        case Json::value_t::boolean:
            // SQLite has no boolean type, so true is stored as 1 and comes back from column_value
            // as a number.
            rc = sqlite3_bind_int(statement, index, value.get<bool>() ? 1 : 0);
            break;
        case Json::value_t::number_integer:
            rc = sqlite3_bind_int64(statement, index, value.get<std::int64_t>());
            break;
        case Json::value_t::number_unsigned:
            rc = sqlite3_bind_int64(statement, index,
                                    static_cast<sqlite3_int64>(value.get<std::uint64_t>()));
            break;
        case Json::value_t::number_float:
            rc = sqlite3_bind_double(statement, index, value.get<double>());
            break;
        case Json::value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            rc = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
            break;
        }
        default: {
            // Arrays and objects are stored as their JSON text.
            const std::string text = value.dump();
            // The text is a local that ends with this block, while the statement runs later;
            // SQLITE_TRANSIENT makes SQLite take its own copy before the call returns.
            rc = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
            break;
        }
    }
    if (rc != SQLITE_OK) {
        return fail(sqlite3_errstr(rc));
    }
    return {};
}

// Turns one column of the current row into JSON by the type SQLite reports for that value, not by
// the column's declared type. The result is a copy, which matters because SQLite's own buffers are
// valid only until the next step or finalize.
Json column_value(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            return Json(static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
        case SQLITE_FLOAT:
            return Json(sqlite3_column_double(statement, column));
        case SQLITE_TEXT: {
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            // The length is asked for after the text, since fetching the text may convert the
            // value and change its byte count. Passing the length also keeps zero bytes inside the
            // text.
            return Json(std::string(
                text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
        }
        case SQLITE_BLOB: {
            const auto* bytes =
                static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
            // JSON has no byte type, so a blob becomes a list of numbers: the bytes 01 FF give [1,
            // 255]. An empty blob has a null pointer, but then the loop does not run and the list
            // is empty.
            Json array = Json::array();
            for (std::size_t i = 0; i < size; ++i) {
                array.push_back(bytes[i]);
            }
            return array;
        }
        default:
            return Json(nullptr);
    }
}

// Skips white space and SQL comments, and the semicolons between
// statements when asked to.
enum class Semicolons { keep, skip };

const char* skip_blanks(const char* text, const char* end, Semicolons semicolons) {
    while (text < end) {
        if (std::isspace(static_cast<unsigned char>(*text)) != 0 ||
            (semicolons == Semicolons::skip && *text == ';')) {
            ++text;
        } else if (std::string_view(text, end).starts_with("--")) {
            const char* line_end = std::find(text, end, '\n');
            text = line_end;
        } else if (std::string_view(text, end).starts_with("/*")) {
            const auto close = std::string_view(text + 2, end).find("*/");
            text = close == std::string_view::npos ? end : text + 2 + close + 2;
        } else {
            break;
        }
    }
    return text;
}

bool holds_no_statement(const char* text, const char* end) {
    return skip_blanks(text, end, Semicolons::skip) == end;
}

// The first keyword of a statement, in capitals.
std::string first_keyword(std::string_view sql) {
    const char* start = skip_blanks(sql.data(), sql.data() + sql.size(), Semicolons::skip);
    std::string keyword;
    for (const char* c = start; c < sql.data() + sql.size(); ++c) {
        if (std::isalpha(static_cast<unsigned char>(*c)) == 0) {
            break;
        }
        keyword.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*c))));
    }
    return keyword;
}

// Whether the text holds more than one statement. sqlite3_complete knows
// where a statement ends: a semicolon in a string, a quoted name or a
// trigger's body does not end it.
bool holds_several_statements(const std::string& sql) {
    for (std::size_t at = sql.find(';'); at != std::string::npos; at = sql.find(';', at + 1)) {
        const std::string head = sql.substr(0, at + 1);
        if (sqlite3_complete(head.c_str()) != 0) {
            return !holds_no_statement(sql.data() + at + 1, sql.data() + sql.size());
        }
    }
    return false;
}

// A statement given to a transaction may not end it, open another one or
// mark a point inside it: the bridge's own BEGIN and COMMIT must stay the
// transaction's bounds, or a failure after such a statement would keep half
// of the work. A text of several statements is refused too, since what it
// holds after its first statement is not looked at.
Result<void> check_transaction_statement(const std::string& sql) {
    static constexpr auto control = std::to_array<std::string_view>(
        {"BEGIN", "COMMIT", "END", "ROLLBACK", "SAVEPOINT", "RELEASE"});
    const std::string keyword = first_keyword(sql);
    if (std::ranges::find(control, keyword) != control.end()) {
        return fail("a transaction's statement may not control the transaction: " + sql);
    }
    if (holds_several_statements(sql)) {
        return fail("a transaction's statement must be one statement: " + sql);
    }
    return {};
}

// Lets unique_ptr release a prepared statement on every way out of run_statements, including the
// early error returns. SQLite refuses a plain close while statements are left unfinalized.
struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// Runs every statement of the text in turn (a text may hold several). The
// values are bound to the placeholders in order across the statements; they
// never become part of the SQL. Rows of every statement are collected when
// asked for, and the answer counts the rows the statements changed.
struct RunOutcome {
    Json rows = Json::array();
    std::int64_t rows_affected = 0;
};

Result<RunOutcome> run_statements(sqlite3* db, const std::string& sql, const Json& values,
                                  bool collect_rows) {
    RunOutcome outcome;
    std::size_t next_value = 0;
    const char* tail = sql.c_str();
    const char* end = tail + sql.size();
    while (tail < end) {
        sqlite3_stmt* raw = nullptr;
        const char* rest = nullptr;
        if (sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &raw, &rest) != SQLITE_OK) {
            return fail(sqlite3_errmsg(db));
        }
        tail = rest;
        if (raw == nullptr) {
            continue;  // only white space or a comment
        }
        const std::unique_ptr<sqlite3_stmt, Finalize> statement(raw);

        // The values are counted before the statement runs: a call refused
        // after its insert had run would be sent again by a page that retries,
        // and write twice. The last statement must take every value left.
        const auto parameters = static_cast<std::size_t>(sqlite3_bind_parameter_count(raw));
        const std::size_t left = values.size() - next_value;
        if (parameters > left) {
            return fail("the statement has " + std::to_string(parameters) +
                        " placeholders but only " + std::to_string(left) +
                        " values are left to bind");
        }
        if (holds_no_statement(tail, end) && parameters != left) {
            return fail(std::to_string(values.size()) +
                        " values were given but the statements have " +
                        std::to_string(next_value + parameters) + " placeholders");
        }
        for (std::size_t index = 1; index <= parameters; ++index) {
            TRY(bind_value(raw, static_cast<int>(index), values[next_value + index - 1]));
        }
        next_value += parameters;

        const auto changes_before = sqlite3_total_changes64(db);
        for (;;) {
            const int rc = sqlite3_step(raw);
            if (rc == SQLITE_DONE) {
                break;
            }
            if (rc != SQLITE_ROW) {
                return fail(sqlite3_errmsg(db));
            }
            if (!collect_rows) {
                continue;
            }
            Json row = Json::object();
            const int columns = sqlite3_column_count(raw);
            for (int column = 0; column < columns; ++column) {
                const char* name = sqlite3_column_name(raw, column);
                row[name != nullptr ? name : ""] = column_value(raw, column);
            }
            outcome.rows.push_back(std::move(row));
        }
        outcome.rows_affected += sqlite3_total_changes64(db) - changes_before;
    }
    if (next_value != values.size()) {
        // Only a text without any statement gets here with values left.
        return fail(std::to_string(values.size()) + " values were given but the statements have " +
                    std::to_string(next_value) + " placeholders");
    }
    return outcome;
}

// One connection of the page to one database file. Its statements run on
// its own thread, one after another in the order the page sent them; the
// SQLite handle is touched by that thread only.
class Connection {
public:
    Connection(std::string db, fs::path file, std::string failure_text)
        : m_db(std::move(db)),
          m_file(std::move(file)),
          m_worker("sql " + m_file.filename().string()) {
        m_worker.set_failure_text(std::move(failure_text));
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ~Connection() {
        // The worker runs what is queued, then this, then joins.
        m_worker.post([this] { close_handle(); });
    }

    void load(Responder responder) {
        m_worker.post([this, responder = std::move(responder)] {
            responder.answer_from([this]() -> Result<Json> {
                TRY(open());
                return Json(m_db);
            });
        });
    }

    void run(std::string sql, Json values, bool collect_rows, Responder responder) {
        m_worker.post([this, sql = std::move(sql), values = std::move(values), collect_rows,
                       responder = std::move(responder)] {
            responder.answer_from([&] { return run_now(sql, values, collect_rows); });
        });
    }

    // Runs the statements as one transaction: all of them are committed, or
    // none is kept. Nothing else runs on the connection in between, since
    // the worker takes one task at a time. Answers one record per statement,
    // with the rows it produced and what it changed.
    void transaction(std::vector<std::pair<std::string, Json>> statements, Responder responder) {
        m_worker.post([this, statements = std::move(statements), responder = std::move(responder)] {
            responder.answer_from([&] { return transaction_now(statements); });
        });
    }

    // Closes the file after the statements already sent, and ends the
    // connection's thread after that.
    void close(Responder responder) {
        m_worker.post([this, responder = std::move(responder)] {
            responder.answer_from([this]() -> Result<Json> {
                close_handle();
                return Json(true);
            });
        });
        m_worker.finish();
    }

    [[nodiscard]] bool closed() const { return m_worker.finished(); }

private:
    // Opens the file on first use; a failed open is tried again by the next
    // load, so that a folder created meanwhile is picked up.
    Result<void> open() {
        if (m_handle != nullptr) {
            return {};
        }
        std::error_code error;
        fs::create_directories(m_file.parent_path(), error);
        if (error) {
            return fail("cannot create " + m_file.parent_path().string() + ": " + error.message());
        }
        sqlite3* handle = nullptr;
        const int rc = sqlite3_open_v2(
            m_file.c_str(), &handle,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            const std::string message =
                handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
            sqlite3_close(handle);
            return fail("cannot open " + m_file.string() + ": " + message);
        }
        sqlite3_extended_result_codes(handle, 1);
        // Debian's SQLite leaves foreign keys off; the schema relies on its
        // cascades and references on every connection.
        char* message = nullptr;
        if (sqlite3_exec(handle, "PRAGMA foreign_keys = ON", nullptr, nullptr, &message) !=
            SQLITE_OK) {
            const std::string text = message != nullptr ? message : "PRAGMA foreign_keys failed";
            sqlite3_free(message);
            sqlite3_close(handle);
            return fail(text);
        }
        m_handle = handle;
        return {};
    }

    Result<Json> run_now(const std::string& sql, const Json& values, bool collect_rows) {
        if (m_handle == nullptr) {
            return fail("database " + m_db + " is not open");
        }
        auto outcome = TRY(run_statements(m_handle, sql, values, collect_rows));
        if (collect_rows) {
            return std::move(outcome.rows);
        }
        Json answer = Json::object();
        answer["rowsAffected"] = outcome.rows_affected;
        answer["lastInsertId"] = static_cast<std::int64_t>(sqlite3_last_insert_rowid(m_handle));
        return answer;
    }

    // Rolls back a transaction that is still open when the statements are
    // left, by a failed statement or by an exception when memory runs out;
    // otherwise every later statement on the connection would run inside it.
    // After a commit nothing is open and nothing happens.
    class RollbackIfOpen {
    public:
        explicit RollbackIfOpen(sqlite3* handle) : m_handle(handle) {}
        RollbackIfOpen(const RollbackIfOpen&) = delete;
        RollbackIfOpen& operator=(const RollbackIfOpen&) = delete;
        RollbackIfOpen(RollbackIfOpen&&) = delete;
        RollbackIfOpen& operator=(RollbackIfOpen&&) = delete;
        ~RollbackIfOpen() {
            if (sqlite3_get_autocommit(m_handle) == 0) {
                sqlite3_exec(m_handle, "ROLLBACK", nullptr, nullptr, nullptr);
            }
        }

    private:
        sqlite3* m_handle;
    };

    Result<Json> transaction_now(const std::vector<std::pair<std::string, Json>>& statements) {
        if (m_handle == nullptr) {
            return fail("database " + m_db + " is not open");
        }
        if (sqlite3_get_autocommit(m_handle) == 0) {
            return fail("a transaction is already open on " + m_db);
        }
        for (const auto& [sql, values] : statements) {
            TRY(check_transaction_statement(sql));
        }
        const RollbackIfOpen guard{m_handle};
        return run_transaction(statements);
    }

    Result<Json> run_transaction(const std::vector<std::pair<std::string, Json>>& statements) {
        // IMMEDIATE takes the write lock up front, so a statement in the
        // middle never finds the file locked by another writer.
        TRY(run_statements(m_handle, "BEGIN IMMEDIATE", Json::array(), false));
        Json answers = Json::array();
        for (const auto& [sql, values] : statements) {
            auto outcome = TRY(run_statements(m_handle, sql, values, true));
            Json answer = Json::object();
            answer["rowsAffected"] = outcome.rows_affected;
            answer["lastInsertId"] = static_cast<std::int64_t>(sqlite3_last_insert_rowid(m_handle));
            answer["rows"] = std::move(outcome.rows);
            answers.push_back(std::move(answer));
        }
        TRY(run_statements(m_handle, "COMMIT", Json::array(), false));
        return answers;
    }

    // Runs as a worker task and may run twice, from close and again from the destructor; the null
    // handle makes the second call do nothing. SQLite rolls back a transaction that is still open
    // at this point.
    void close_handle() {
        if (m_handle != nullptr) {
            sqlite3_close_v2(m_handle);
            m_handle = nullptr;
        }
    }

    std::string m_db;
    fs::path m_file;
    sqlite3* m_handle = nullptr;
    SerialWorker m_worker;  // last: joined before the members above go
};

// The values bound to a statement's placeholders: a list, or none when
// left out or null.
Result<Json> statement_values(const Arguments& args) {
    const Json* values = TRY(args.optional_list("values"));
    return values != nullptr ? *values : Json::array();
}

class SqlPlugin final : public Plugin {
public:
    [[nodiscard]] std::string_view key() const override { return "sql"; }

    void invoke(AppHandle& app, const PluginCall& call, const Responder& responder) override {
        m_commands.run(app, call, responder);
    }

private:
    void load(AppHandle& app, const PluginCall& call, const Responder& responder) {
        auto file = database_of(app, call);
        if (!file) {
            responder.reject(file.error());
            return;
        }
        std::shared_ptr<Connection> connection;
        {
            const std::scoped_lock lock(m_mutex);
            auto& slot = m_connections[file->first];
            if (!slot) {
                slot = std::make_shared<Connection>(file->first, file->second,
                                                    app.context().messages.task_failed);
            }
            connection = slot;
        }
        connection->load(responder);
    }

    static Result<std::pair<std::string, fs::path>> database_of(AppHandle& app,
                                                                const PluginCall& call) {
        std::string db = TRY(Arguments(call.command, call.args).text("db"));
        const fs::path app_data = TRY(app.app_data_dir());
        fs::path file = TRY(database_file(app_data, db));
        return std::pair{std::move(db), std::move(file)};
    }

    void run(const PluginCall& call, bool collect_rows, const Responder& responder) {
        auto statement = read_statement(call);
        if (!statement) {
            responder.reject(statement.error());
            return;
        }
        auto& [connection, sql, values] = *statement;
        connection->run(std::move(sql), std::move(values), collect_rows, responder);
    }

    struct Statement {
        std::shared_ptr<Connection> connection;
        std::string sql;
        Json values;
    };

    Result<Statement> read_statement(const PluginCall& call) {
        const Arguments args(call.command, call.args);
        const std::string db = TRY(args.text("db"));
        std::string query = TRY(args.text("query"));
        Json values = TRY(statement_values(args));
        return Statement{TRY(loaded(db)), std::move(query), std::move(values)};
    }

    void transaction(const PluginCall& call, const Responder& responder) {
        auto statements = read_transaction(call);
        if (!statements) {
            responder.reject(statements.error());
            return;
        }
        auto& [connection, list] = *statements;
        connection->transaction(std::move(list), responder);
    }

    struct Transaction {
        std::shared_ptr<Connection> connection;
        std::vector<std::pair<std::string, Json>> statements;
    };

    Result<Transaction> read_transaction(const PluginCall& call) {
        const Arguments args(call.command, call.args);
        const std::string db = TRY(args.text("db"));
        const Json* given = TRY(args.list("statements"));
        Transaction transaction;
        for (const auto& statement : *given) {
            const Arguments fields(call.command, statement);
            std::string query = TRY(fields.text("query"));
            transaction.statements.emplace_back(std::move(query), TRY(statement_values(fields)));
        }
        transaction.connection = TRY(loaded(db));
        return transaction;
    }

    void close(const PluginCall& call, const Responder& responder) {
        // Without a database named, every connection closes.
        const Arguments args(call.command, call.args);
        const Json* named = args.find("db");
        std::vector<std::shared_ptr<Connection>> closing;
        {
            const std::scoped_lock lock(m_mutex);
            if (named != nullptr && named->is_string()) {
                const auto db = named->get<std::string>();
                if (auto it = m_connections.find(db); it != m_connections.end()) {
                    closing.push_back(std::move(it->second));
                    m_connections.erase(it);
                }
            } else {
                for (auto& [db, connection] : m_connections) {
                    closing.push_back(std::move(connection));
                }
                m_connections.clear();
            }
        }
        if (closing.empty()) {
            responder.resolve(false);
            return;
        }
        // A close of every connection answers once, when the last one named
        // has closed; the others close without an answer of their own.
        for (std::size_t i = 0; i + 1 < closing.size(); ++i) {
            closing[i]->close(Responder([](Result<Json>) {}));
        }
        closing.back()->close(responder);
        // Joining a worker here would hold up the main loop behind its queued
        // statements: a closed connection's thread ends by itself, and it is
        // joined at a later close, once it has.
        const std::scoped_lock lock(m_mutex);
        std::erase_if(m_closed, [](const auto& connection) { return connection->closed(); });
        for (auto& connection : closing) {
            m_closed.push_back(std::move(connection));
        }
    }

    Result<std::shared_ptr<Connection>> loaded(const std::string& db) {
        const std::scoped_lock lock(m_mutex);
        auto it = m_connections.find(db);
        if (it == m_connections.end()) {
            return fail("database " + db + " is not loaded");
        }
        return it->second;
    }

    // Guards both containers below. It is not held while work is posted to a connection.
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<Connection>> m_connections;
    std::vector<std::shared_ptr<Connection>> m_closed;

    const CommandTable m_commands{
        "sql",
        {
            {"load", [this](AppHandle& app, const PluginCall& call,
                            const Responder& responder) { load(app, call, responder); }},
            {"execute", [this](AppHandle&, const PluginCall& call,
                               const Responder& responder) { run(call, false, responder); }},
            {"select", [this](AppHandle&, const PluginCall& call,
                              const Responder& responder) { run(call, true, responder); }},
            {"transaction", [this](AppHandle&, const PluginCall& call,
                                   const Responder& responder) { transaction(call, responder); }},
            {"close", [this](AppHandle&, const PluginCall& call,
                             const Responder& responder) { close(call, responder); }},
        }};
};

}  // namespace

std::shared_ptr<Plugin> sql_plugin() {
    return std::make_shared<SqlPlugin>();
}

}  // namespace shell
